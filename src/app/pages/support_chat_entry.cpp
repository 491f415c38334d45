/*
 * Builds the user record for the support chat and hands it, with the chat settings, to an opener
 * function installed from outside. The callers make a record with one of the factory functions and
 * pass it to open(), which checks the settings, the page and the opener in that order. The opener
 * is shared by the whole process.
 */
#include "pages/support_chat_entry.h"

#include "config/settings.h"
#include "infra/log.h"
#include "services/notifier.h"

#include <QCoreApplication>

namespace solvane::app {
namespace {

SupportChatEntry::PageOpener& pageOpener() {
    // Created on first use, so installing an opener does not depend on the order in which static
    // objects are set up.
    static SupportChatEntry::PageOpener opener;
    return opener;
}

QString guestIdentifier(qint64 nowMs) {
    return QStringLiteral("guest-%1").arg(nowMs);
}

std::optional<QString> textOf(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    // A missing key and a null value both count as absent, but an empty string is a value.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

void SupportChatEntry::setPageOpener(PageOpener opener) {
    pageOpener() = std::move(opener);
}

ChatUserRecord SupportChatEntry::buildUser(std::optional<QString> email, std::optional<QString> identifier,
                                           std::optional<QString> name) {
    ChatUserRecord record;
    record.email = std::move(email);
    record.identifier = std::move(identifier);
    record.name = std::move(name);
    return record;
}

ChatUserRecord SupportChatEntry::fromField(const QString& fieldText, qint64 nowMs) {
    const QString text = fieldText.trimmed();
    if (text.isEmpty())
        return buildUser(std::nullopt, guestIdentifier(nowMs), QStringLiteral("Guest"));
    // " ann " gives "ann" in all three fields.
    return buildUser(text, text, text);
}

ChatUserRecord SupportChatEntry::fromUserInfo(const QVariantMap& userInfo, bool hasUserInfo,
                                              const QString& guestEmail, qint64 nowMs) {
    const auto email = hasUserInfo ? textOf(userInfo, "email") : std::nullopt;
    // guestEmail steps in only when the e-mail is absent. An empty e-mail is kept, and with nowMs
    // 1700 the identifier becomes "guest-1700".
    const QString mail = email.value_or(guestEmail);
    std::optional<QString> name = hasUserInfo ? textOf(userInfo, "name") : std::nullopt;
    // An empty "name" counts as given and keeps "username" from being used.
    if (!name && hasUserInfo)
        name = textOf(userInfo, "username");
    const QString identifier = mail.isEmpty() ? guestIdentifier(nowMs) : mail;
    return buildUser(mail, identifier, name.value_or(QStringLiteral("Guest")));
}

bool SupportChatEntry::settingsPresent(const Settings& settings) {
    const QLatin1String placeholder("your-");
    return !settings.chatBaseUrl.contains(placeholder) && !settings.chatInboxToken.contains(placeholder);
}

QCoro::Task<> SupportChatEntry::open(const Settings& settings, AppServices services, QPointer<QObject> page,
                                     ChatUserRecord user) {
    if (!settingsPresent(settings)) {
        if (page)
            services.notifier.show(QCoreApplication::translate("SupportChatEntry", "Chat 配置缺失"), 4000);
        co_return;
    }
    if (!page)
        co_return;
    // A copy in this frame keeps the function and its captures alive while the chat is open, even
    // if another opener is installed meanwhile.
    const PageOpener opener = pageOpener();
    if (!opener) {
        log(QStringLiteral("Chat"), QStringLiteral("chat page not available in this build"));
        co_return;
    }
    // The settings come by reference; their texts are copied into the opener's arguments here and
    // not read after the await.
    co_await opener(std::move(user), settings.chatBaseUrl, settings.chatInboxToken,
                    QCoreApplication::translate("SupportChatEntry", "在线客服"));
}

} // namespace solvane::app
