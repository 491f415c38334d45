#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>

namespace solvane::chat {

// What a kit client is tied to: one chat server and inbox, one chatting user, and where its data lives.
struct ChatwootParameters {
    bool isPersistenceEnabled = true;
    QString baseUrl;    // the chat server's origin, e.g. "https://chat.example.com"
    QString inboxToken; // the website inbox's public identifier
    QString clientInstanceKey;
    QString userIdentifier;

    // "{baseUrl}|||{identifier}|||{inboxToken}", the identifier "null" when there is none.
    static QString clientInstanceKeyOf(const QString& baseUrl, const QString& identifier,
                                       const QString& inboxToken);
};

// How a kit client reaches the server and keeps time. The time limits are the documented defaults; tests
// shrink them.
struct ChatwootOptions {
    QString baseUrl;
    QString inboxToken;
    QString databasePath;                              // the SQLite file of the named boxes
    QList<QSslCertificate> caCertificates;             // trusted CAs for HTTPS and wss; empty: the system's
    std::chrono::milliseconds presenceInterval{30000}; // presence updates while subscribed
    std::chrono::milliseconds presenceResetInterval{40000}; // agent counted offline without a new "online"
    std::chrono::milliseconds requestTimeout{20000};        // each HTTP request, and opening the event socket
    std::chrono::milliseconds pingInterval{3000};   // the server's pings; three missed end the connection
    std::chrono::milliseconds reconnectDelay{1000}; // the first pause before the event socket opens again
    std::chrono::milliseconds maxReconnectDelay{30000};
};

} // namespace solvane::chat
