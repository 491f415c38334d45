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

} // namespace

DocSheetState::~DocSheetState() {
    closed_.setValue();
}

QCoro::Task<> DocSheetState::show(QString title, QString text) {
    close();
    title_ = std::move(title);
    text_ = std::move(text);
    open_ = true;
    closed_ = Completion<void>();
    const Completion<void> closed = closed_;
    emit changed();
    co_await closed;
}

void DocSheetState::close() {
    if (!open_)
        return;
    open_ = false;
    emit changed();
    closed_.setValue();
}

LegalDocument termsOfService() {
    return {QCoreApplication::translate("LegalDocuments", "服务条款"),
            resourceText(QStringLiteral(":/assets/legal/terms_of_service.txt"))};
}

LegalDocument privacyPolicy() {
    return {QCoreApplication::translate("LegalDocuments", "隐私协议"),
            resourceText(QStringLiteral(":/assets/legal/privacy_policy.txt"))};
}

} // namespace solvane::app
