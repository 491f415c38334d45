#pragma once

// The support-chat server's behaviour, apart from its transport: the public client API of one website inbox
// ("/public/api/v1/inboxes/{inbox}/…"), the event-socket commands, and the agent console the admin endpoint
// exposes under "/chat/…". Events for the socket go out through a hook that names the pubsub token of the
// contact they are for (empty: every subscription).
//
// Agent console (admin endpoint):
//   GET  /chat/conversations                     every conversation with its contact and latest messages
//   GET  /chat/received                          every request and socket command received, in order
//   POST /chat/received/clear                    forgets that list
//   POST /chat/conversations/{id}/messages       an agent message; content from the JSON body {"content"} or
//                                                the query "content"
//   POST /chat/conversations/{id}/bind           an agent message holding a bind directive for the JSON
//   body's
//                                                "pins" list, signed with the operator's bind key
//   POST /chat/bind                              that signed directive's text as {"content"}, posting nothing
//   POST /chat/conversations/{id}/typing?on=1|0  the agent starts or stops typing
//   POST /chat/conversations/{id}/resolve        resolves the conversation
//   POST /chat/presence?status=online|offline    the agent's presence, to every subscription
//   POST /chat/contacts/{source_id}/delete       deletes a contact with its conversations
//   POST /chat/faults?path=TEXT&status=N[&times=K]  answers requests whose path contains TEXT with status N
//                                                (K times, else until cleared); status=0 clears that path,
//                                                no path clears every fault (socket faults too)
//   POST /chat/faults?path=TEXT&status=N&body_bytes=B  the same, each answer's body B bytes long
//   POST /chat/faults?path=TEXT&delay_ms=N[&times=K]  handles those requests at once, holds their answers
//                                                N ms
//   POST /chat/drop[?count=N]                    closes every event socket (or the N oldest)
//   POST /chat/sockets/refuse?seconds=N          answers new event sockets 503 for N seconds (0: no more)
//   POST /chat/sockets/mute?seconds=N            sends no pings for N seconds (0: pings again)
//   POST /chat/sockets/flood?bytes=N             one event of about N bytes to every subscription

#include "common/bind_signature.h"
#include "devstack/chat_store.h"
#include "devstack/http_message.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace solvane::devstack {

class ChatService {
public:
    using Json = nlohmann::ordered_json;
    struct Hooks {
        // Sends {"event": event, "data": data} to the subscriptions of `pubsubToken` (empty: all of them).
        std::function<void(const std::string& pubsubToken, const std::string& event, const Json& data)>
            broadcast;
        // Closes the `count` oldest event sockets (none: all of them).
        std::function<void(std::optional<long long> count)> dropSockets;
    };

    ChatService(ChatStore& store, std::string inboxToken, protocol::BindKeyPair bindKeys, Hooks hooks);

    // A public client API request.
    HttpResponse handle(const HttpRequest& request);
    // An agent-console request (path beginning with "/chat/").
    HttpResponse admin(const HttpRequest& request);
    // Records a text received on the event socket.
    void recordSocketText(const std::string& text);
    bool knownPubsubToken(const std::string& token);
    // What a contact's "update_presence" is answered with, as the real server does: a "presence.update" to
    // its own subscription naming the agents online (the console's presence).
    Json presenceData() const;
    // Ends every fault: request faults, refused sockets and muted pings.
    void clearFaults();
    // Whether new event sockets are refused now.
    bool socketsRefused() const;
    // Whether pings are held back now.
    bool pingsMuted() const;
    // How long the transport holds its answer to a request for `path` (zero: sends it at once).
    std::chrono::milliseconds answerDelay(const std::string& path);

private:
    struct Fault {
        std::string pathFragment;
        int status = 0;     // 0: a delay fault
        int remaining = -1; // -1: until cleared
        std::chrono::milliseconds delay{0};
        long long bodyBytes = 0; // a status fault's body padded to this many bytes (0: the short error)
    };

    // The first fault of `kind` (delay or status) that matches `path`, counted as used.
    std::optional<Fault> takeFault(const std::string& path, bool delays);

    void record(const HttpRequest& request);
    std::optional<HttpResponse> injectedFault(const std::string& path);
    HttpResponse contacts(long long inboxId, const HttpRequest& request,
                          const std::vector<std::string>& rest);
    Json contactJson(const ChatContact& contact) const;
    Json conversationJson(const ChatConversation& conversation);
    Json messageJson(const ChatMessage& message);
    HttpResponse agentMessage(long long displayId, const HttpRequest& request);
    HttpResponse agentMessage(long long displayId, const std::string& content, const std::string& fileType);
    // "bind:<Base64 of {"pins": text, "signature": …}>" for the "pins" list of the request's JSON body.
    std::string signedBindDirective(const HttpRequest& request) const;
    std::string pubsubOf(long long inboxId, long long displayId);

    ChatStore& store_;
    std::string inboxToken_;
    long long inboxId_;
    protocol::BindKeyPair bindKeys_;
    Hooks hooks_;
    std::vector<Fault> faults_;
    std::string agentStatus_ = "offline";
    std::chrono::steady_clock::time_point refuseSocketsUntil_{};
    std::chrono::steady_clock::time_point mutePingsUntil_{};
    Json received_ = Json::array();
};

} // namespace solvane::devstack
