#pragma once

#include <QObject>
#include <QString>

namespace solvane::app {

// The system clipboard, for screens that copy codes and links.
class Clipboard : public QObject {
    Q_OBJECT

public:
    explicit Clipboard(QObject* parent = nullptr);

    Q_INVOKABLE void setText(const QString& text);
    Q_INVOKABLE QString text() const;
};

} // namespace solvane::app
