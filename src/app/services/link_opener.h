#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace solvane::app {

// Opens web links in the system's browser: only http and https addresses with a host. In capture mode (tests)
// links are recorded instead of opened.
class LinkOpener : public QObject {
    Q_OBJECT

public:
    enum class Mode { System, Capture };

    explicit LinkOpener(Mode mode = Mode::System, QObject* parent = nullptr);

    static bool canOpen(const QUrl& url);
    // False when the link is not an http or https address or the system refused it.
    Q_INVOKABLE bool open(const QUrl& url);

    const QList<QUrl>& opened() const { return opened_; }

private:
    Mode mode_;
    QList<QUrl> opened_;
};

} // namespace solvane::app
