#pragma once

#include "services/app_services.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace solvane {
struct Settings;
} // namespace solvane

namespace solvane::app {

// The user the support chat talks to, as the chat kit takes it; the entry points set e-mail, identifier and
// name only.
struct ChatUserRecord {
    std::optional<QString> identifier;
    std::optional<QString> identifierHash;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> avatarUrl;
    QVariantMap customAttributes;

    bool operator==(const ChatUserRecord&) const = default;
};

// Opening the support chat from the login, register and account pages.
class SupportChatEntry {
public:
    // Opens the chat page for `user` and completes when it has been closed again. The chat page installs
    // it; until then a request is logged and completes at once.
    using PageOpener =
        std::function<QCoro::Task<>(ChatUserRecord user, QString baseUrl, QString inboxToken, QString title)>;
    static void setPageOpener(PageOpener opener);

    static ChatUserRecord buildUser(std::optional<QString> email, std::optional<QString> identifier,
                                    std::optional<QString> name);
    // The record of the login and register pages: the trimmed field text as identifier, e-mail and name, or
    // a guest ("guest-{ms}", no e-mail, "Guest") when it is empty.
    static ChatUserRecord fromField(const QString& fieldText, qint64 nowMs);
    // The record of the account page: e-mail from the user info (else `guestEmail`), name from "name", else
    // "username", else "Guest", identifier = the e-mail or "guest-{ms}" when that is empty.
    static ChatUserRecord fromUserInfo(const QVariantMap& userInfo, bool hasUserInfo,
                                       const QString& guestEmail, qint64 nowMs);
    // Both chat settings are filled in (neither holds the placeholder text "your-").
    static bool settingsPresent(const Settings& settings);

    // "Chat 配置缺失" (4 s) while `page` is shown when the settings are missing; otherwise the chat page.
    static QCoro::Task<> open(const Settings& settings, AppServices services, QPointer<QObject> page,
                              ChatUserRecord user);
};

} // namespace solvane::app
