#pragma once

#include "infra/coro.h"
#include "infra/translations.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace solvane::app {

// The bottom sheet that shows one of the legal documents: open while `open` is true, closed by its "关闭"
// button or a drag or tap outside.
class DocSheetState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    using QObject::QObject;
    ~DocSheetState() override;

    bool isOpen() const { return open_; }
    const QString& title() const { return title_; }
    const QString& text() const { return text_; }

    // Shows the sheet and completes when it is closed; a sheet still open is closed first.
    QCoro::Task<> show(QString title, QString text);
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    bool open_ = false;
    QString title_;
    QString text_;
    Completion<void> closed_;
};

// The two legal documents, read from the application's resources.
struct LegalDocument {
    QString title;
    QString text;
};
// Each in the interface language (the title through the catalogue in use, the text from its own file).
LegalDocument termsOfService(UiLanguage language = Translations::instance().current());
LegalDocument privacyPolicy(UiLanguage language = Translations::instance().current());

} // namespace solvane::app
