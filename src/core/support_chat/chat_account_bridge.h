#pragma once

// What the support chat tells the chat server about the user, and the one directive it takes from agents:
// the identity (identifier, name, e-mail), the contact's custom attributes and their push onto the contact,
// and the "bind:" directive that hands the account channel new pins. Shared by the chat page and the
// command-line chat; never sends a password, token or subscription data.

#include "chat_kit/chatwoot_records.h"

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <optional>

namespace solvane {

class SPX;

struct ChatIdentity {
    QString identifier;
    QString name;
    std::optional<QString> email;
    chat::Json userInfo; // the account's user info as read, or an empty object
};

class ChatAccountBridge {
public:
    struct Options {
        QString baseUrl;
        QString inboxToken;
        QString mailDomainSuffix; // "@domain", appended to an e-mail without "@"
        QString guestEmail;       // the identifier of a record without one
        QList<QSslCertificate> caCertificates;
        std::chrono::milliseconds requestTimeout{20000};
        QString
            bindKey; // the operator's Ed25519 public key for bind directives (Base64); empty: none applies
    };

    // `record` is the chat user record the chat was opened with (identifier, name, e-mail).
    ChatAccountBridge(Options options, SPX& spx, chat::ChatwootUser record);

    // Reads the app data controller's user info when one is registered.
    ChatIdentity buildIdentity() const;
    // The identity for a user info object (empty when none) and the record the chat was opened with.
    static ChatIdentity identityFrom(const chat::Json& userInfo, const chat::ChatwootUser& record,
                                     const QString& mailDomainSuffix, const QString& guestEmail);
    // "c_at", "expired_at", "banned", "sticky_ip", in that order, leaving out absent values; the times as
    // chatTimestamp writes them.
    chat::Json buildFlatAttributes(const chat::Json& userInfo) const;
    // POSTs the contact with its attributes, then PATCHes the attributes onto the answered source id. Every
    // failure is one log line; never fails.
    QCoro::Task<> pushCustomAttributes();
    // Applies a bind directive of a live agent message when it came over TLS and its signature verifies with
    // the operator's key; any other directive changes nothing and leaves a log line, and any other message is
    // ignored.
    void handleBindPayload(const std::optional<QString>& content);

    // The chat kit's user record for this identity and its attributes.
    chat::ChatwootUser kitUser() const;

private:
    Options options_;
    SPX& spx_;
    chat::ChatwootUser record_;
};

} // namespace solvane
