#include "pages/doc_sheet_state.h"

#include <QCoreApplication>
#include <QFile>

namespace solvane::app {
namespace {

QString resourceText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The document's text: "<name>.txt" in Chinese, "<name>_en.txt" in English.
QString legalText(const QString& name, UiLanguage language) {
    const bool english = language == UiLanguage::English;
    return resourceText(
        QStringLiteral(":/assets/legal/%1%2.txt").arg(name, english ? QStringLiteral("_en") : QString()));
}

} // namespace

DocSheetState::~DocSheetState() {
    closed_.setValue();
}

QCoro::Task<> DocSheetState::show(QString title, QString text) {
    close();
    title_ = std::move(title);
    text_ = std::move(text);
    open_ = true;
    // A new completion belongs to each showing; the local copy keeps this caller's wait tied to it
    // when a later show replaces the member.
    closed_ = Completion<void>();
    const Completion<void> closed = closed_;
    emit changed();
    co_await closed;
}

void DocSheetState::close() {
    if (!open_)
        return;
    // Cleared before the signal, so a handler that calls close again returns at the guard.
    open_ = false;
    emit changed();
    closed_.setValue();
}

LegalDocument termsOfService(UiLanguage language) {
    return {QCoreApplication::translate("LegalDocuments", "服务条款"),
            legalText(QStringLiteral("terms_of_service"), language)};
}

LegalDocument privacyPolicy(UiLanguage language) {
    return {QCoreApplication::translate("LegalDocuments", "隐私协议"),
            legalText(QStringLiteral("privacy_policy"), language)};
}

} // namespace solvane::app
