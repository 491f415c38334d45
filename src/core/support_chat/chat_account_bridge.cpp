/*
 * Gathers what the chat server learns about the user and applies the pins an agent hands back.
 * buildIdentity feeds buildFlatAttributes, and both feed kitUser, which fills the chat kit's
 * record, and pushCustomAttributes, which updates the contact over HTTP. handleBindPayload runs
 * the other way, from an agent's message through bindPayloadOf and signedBindPins into the SPX
 * object. Failures in the push and the directive end in the log instead of reaching the caller.
 */
#include "support_chat/chat_account_bridge.h"

#include "app_data/app_data_controller.h"
#include "channel/secure_proxy.h"
#include "chat_kit/chatwoot_http_client.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "support_chat/bind_directive.h"
#include "support_chat/chat_timestamp.h"
#include "utils/peer_json.h"

#include <QDateTime>
#include <QUrl>

namespace solvane {
namespace {

using chat::Json;

const QString kChatwoot = QStringLiteral("Chatwoot");
const QString kChat = QStringLiteral("Chat");

// Awaits a task that nobody else awaits, so its exception is logged here instead of being lost.
// Both parameters are taken by value because the coroutine frame must own them across the
// suspension.
QCoro::Task<> runLogged(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        log(kChat, QStringLiteral("%1 failed: %2").arg(what, QString::fromStdString(e.what())));
    }
}

} // namespace

// spx is kept by reference and must outlive the bridge.
ChatAccountBridge::ChatAccountBridge(Options options, SPX& spx, chat::ChatwootUser record)
    : options_(std::move(options)), spx_(spx), record_(std::move(record)) {}

// Without a registered controller, or before it holds an object, the info stays {} and
// identityFrom falls back to the record.
ChatIdentity ChatAccountBridge::buildIdentity() const {
    Json info = Json::object();
    if (InstanceRegistry::global().has<AppDataController>()) {
        const auto& userInfo = InstanceRegistry::global().get<AppDataController>().userInfo();
        if (userInfo && userInfo->is_object())
            info = *userInfo;
    }
    return identityFrom(info, record_, options_.mailDomainSuffix, options_.guestEmail);
}

ChatIdentity ChatAccountBridge::identityFrom(const Json& userInfo, const chat::ChatwootUser& record,
                                             const QString& mailDomainSuffix, const QString& guestEmail) {
    const Json info = userInfo.is_object() ? userInfo : Json::object();
    std::optional<QString> email;
    if (const auto it = info.find("email"); it != info.end() && !it->is_null())
        email = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                : QString::fromStdString(it->dump());
    // Only a missing or null field lets the record's e-mail in. An empty string counts as present
    // and leads to the fallback below.
    if (!email)
        email = record.email;
    QString text = email.value_or(QString());
    if (!text.isEmpty() && !text.contains(QLatin1Char('@')))
        text += mailDomainSuffix;
    if (!text.isEmpty())
        return ChatIdentity{text, text, text, info};
    const QString identifier = record.identifier.value_or(guestEmail);
    const QString name = record.name ? *record.name : record.identifier.value_or(QStringLiteral("Guest"));
    return ChatIdentity{identifier, name, std::nullopt, info};
}

Json ChatAccountBridge::buildFlatAttributes(const Json& userInfo) const {
    Json out = Json::object();
    // Missing keys and a non-object input both come back as null, which the checks below leave
    // out.
    auto field = [&](const char* key) -> Json {
        if (!userInfo.is_object())
            return Json();
        const auto it = userInfo.find(key);
        return it == userInfo.end() ? Json() : *it;
    };
    if (const auto created = chatTimestamp(field("created_at")))
        out["c_at"] = created->toStdString();
    if (const auto expired = chatTimestamp(field("expired_at")))
        out["expired_at"] = expired->toStdString();
    // Copied with its JSON type unchanged, so false and 0 are sent too; just null is dropped.
    if (const Json banned = field("banned"); !banned.is_null())
        out["banned"] = banned;
    if (const auto sticky = spx_.currentStickyIp())
        out["sticky_ip"] = sticky->toStdString();
    return out;
}

chat::ChatwootUser ChatAccountBridge::kitUser() const {
    const ChatIdentity identity = buildIdentity();
    chat::ChatwootUser user;
    user.identifier = identity.identifier;
    user.name = identity.name;
    user.email = identity.email;
    user.customAttributes = buildFlatAttributes(identity.userInfo);
    return user;
}

QCoro::Task<> ChatAccountBridge::pushCustomAttributes() {
    try {
        const ChatIdentity identity = buildIdentity();
        Json attributes = buildFlatAttributes(identity.userInfo);
        const QDateTime now = QDateTime::currentDateTime();
        // Set just for the push, so kitUser does not carry it. This is local time with no offset,
        // unlike the UTC times from chatTimestamp.
        attributes["last_active_at"] = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
        chat::ChatwootHttpClient http(QUrl(options_.baseUrl),
                                      chat::chatTlsConfiguration(options_.caCertificates),
                                      options_.requestTimeout);
        log(kChatwoot, QStringLiteral("Step 1: Resolving contact source_id..."));
        const QString contacts =
            QStringLiteral("/public/api/v1/inboxes/%1/contacts").arg(options_.inboxToken);
        const Json body{{"identifier", identity.identifier.toStdString()},
                        {"name", identity.name.toStdString()},
                        {"email", identity.email ? Json(identity.email->toStdString()) : Json()},
                        {"custom_attributes", attributes}};
        const chat::ChatwootHttpAnswer created = co_await http.send("POST", contacts, body);
        if (!created.ok()) {
            log(kChatwoot, QStringLiteral("POST failed code=%1 body=%2 bytes")
                               .arg(created.status)
                               .arg(created.body.size()));
            co_return;
        }
        const Json answer = parsePeerJsonOrThrow(created.body);
        // The contains check comes first because operator[] on a const object requires the key to
        // exist.
        const Json sourceId =
            answer.is_object() && answer.contains("source_id") ? answer["source_id"] : Json();
        if (sourceId.is_null()) {
            log(kChatwoot, QStringLiteral("Warning: source_id not found in POST response"));
            co_return;
        }
        // A numeric id is used in its JSON text form: 42 becomes "42".
        const QString source = sourceId.is_string() ? QString::fromStdString(sourceId.get<std::string>())
                                                    : QString::fromStdString(sourceId.dump());
        log(kChatwoot, QStringLiteral("Got source_id (%1 characters). Step 2: Patching attributes...")
                           .arg(source.size()));
        Json patch = Json::object();
        patch["custom_attributes"] = attributes;
        // Encoding keeps the id one path segment: "a/b" becomes "a%2Fb".
        const chat::ChatwootHttpAnswer patched = co_await http.send(
            "PATCH", contacts + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(source)), patch);
        if (patched.ok())
            log(kChatwoot, QStringLiteral("PATCH success! Attributes updated."));
        else
            log(kChatwoot, QStringLiteral("PATCH failed code=%1 body=%2 bytes")
                               .arg(patched.status)
                               .arg(patched.body.size()));
    } catch (const std::exception& e) {
        log(kChatwoot,
            QStringLiteral("push custom attributes flow error: %1").arg(QString::fromStdString(e.what())));
    }
}

void ChatAccountBridge::handleBindPayload(const std::optional<QString>& content) {
    if (!content)
        return;
    try {
        // Decoding comes before the TLS check so that ordinary messages return silently, even over
        // plain HTTP.
        const auto payload = bindPayloadOf(*content);
        if (!payload)
            return;
        // Over plain HTTP anyone on the path could post as an agent.
        if (QUrl(options_.baseUrl).scheme() != QLatin1String("https"))
            throw BindDirectiveRefused("the chat does not run over TLS");
        const auto list = signedBindPins(*payload, options_.bindKey);
        if (!list.is_array()) {
            log(kChat, QStringLiteral("bind directive: payload not a list"));
            return;
        }
        // Neither task is awaited here, so the log line below does not show that the saving or the
        // refresh has succeeded.
        runLogged(spx_.saveDomainsFromGetdns(list), QStringLiteral("bind directive: saving pins"));
        runLogged(spx_.refreshRoute(), QStringLiteral("bind directive: route refresh"));
        log(kChat, QStringLiteral("bind directive applied, pins=%1").arg(list.size()));
    } catch (const BindDirectiveRefused& e) {
        // This handler must stand before the std::exception one, which would also match
        // BindDirectiveRefused.
        log(kChat, QStringLiteral("bind directive refused: %1").arg(QString::fromStdString(e.what())));
    } catch (const std::exception& e) {
        log(kChat, QStringLiteral("bind directive parse error: %1\n%2")
                       .arg(QString::fromStdString(e.what()),
                            QStringLiteral("at ChatAccountBridge::handleBindPayload")));
    }
}

} // namespace solvane
