#pragma once

#include "chat_kit/chatwoot_client_exception.h"
#include "chat_kit/chatwoot_records.h"

#include <functional>
#include <vector>

namespace solvane::chat {

// What a kit client reports; every callback is optional. They run on the event loop of the client.
struct ChatwootCallbacks {
    std::function<void()> onWelcome;
    std::function<void()> onPing;
    std::function<void()> onConfirmedSubscription;
    std::function<void()> onConversationStartedTyping;
    std::function<void()> onConversationStoppedTyping;
    std::function<void()> onConversationIsOnline;
    std::function<void()> onConversationIsOffline;
    std::function<void(const ChatwootMessage&)> onMessageReceived;
    std::function<void(const ChatwootMessage&, const QString& echoId)> onMessageSent;
    std::function<void(const ChatwootMessage&, const QString& echoId)> onMessageDelivered;
    std::function<void(const ChatwootMessage&)> onMessageUpdated;
    std::function<void(const std::vector<ChatwootMessage>&)> onPersistedMessagesRetrieved;
    std::function<void(const std::vector<ChatwootMessage>&)> onMessagesRetrieved;
    std::function<void(const ChatwootClientException&)> onError;
    // The event socket closed or could not open (`reason`); it opens again by itself. `wasListening`: a
    // subscription had been confirmed before, so this is a gap in a working connection.
    std::function<void(const QString& reason, bool wasListening)> onConnectionLost;
};

} // namespace solvane::chat
