/*
 * Answers the public client API through handle() and the operator console through admin(), both
 * over one ChatStore; console commands set up the faults that later public requests run into.
 * handle() logs the request, lets a status fault answer in its place, and only then routes by path
 * segments. Changes are stored before the matching event goes out through hooks_. Faults,
 * deadlines, presence and the received list live in memory without a lock, so calls must not
 * overlap. Bad input gets a 4xx answer from handle(), while admin() throws and leaves the reply to
 * its caller.
 */
#include "devstack/chat_service.h"

#include "common/base64.h"

#include <stdexcept>

namespace solvane::devstack {
namespace {

using Json = ChatService::Json;

// Strings in the body must be valid UTF-8: dump() is strict by default and throws a type_error
// otherwise.
HttpResponse jsonAnswer(int status, const Json& body) {
    return HttpResponse::json(status, body.dump());
}

HttpResponse notFound() {
    return jsonAnswer(404, Json{{"error", "Resource could not be found"}});
}

// Cuts at the slashes first and decodes each piece afterwards, so an encoded slash stays inside
// its segment. The leading slash is skipped by starting at 1. A trailing slash yields one more,
// empty part: "/a/b" gives {"a", "b"}, "/a/" gives {"a", ""}, and an empty path gives no parts.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        parts.push_back(percentDecode(path.substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

// The real server's limit on one message's content, in characters.
constexpr std::size_t kMaxContentCharacters = 150000;

// Characters (code points) of UTF-8 text: every byte that does not continue a sequence.
std::size_t characterCount(const std::string& utf8) {
    std::size_t count = 0;
    // Continuation bytes have the top bits 10. "é" is C3 A9: C3 masks to C0 and counts, A9 masks
    // to 80 and does not, so two bytes make one character.
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// A positive decimal number that fills the whole text, or none. It also reads the counts, sizes
// and seconds of the console, so callers that accept 0 must test for it themselves.
std::optional<long long> parseId(const std::string& text) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        // stoll stops at the first non-digit: "12ab" gives 12 with used = 2 of 4 and is refused.
        // Empty text and overflow arrive as exceptions and also end as none.
        if (used == text.size() && value > 0)
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The request body as a JSON object; an empty body is an empty object, anything else not an object is none.
std::optional<Json> bodyObject(const HttpRequest& request) {
    // contacts() calls this for GET requests too, which normally have no body, so an empty one
    // must not count as malformed.
    if (request.body.empty())
        return Json::object();
    // With exceptions switched off, a syntax error comes back as a discarded value, tested next.
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    return body;
}

// A missing field and one of another type both read as empty text, so {"name": 5} is treated like
// no name at all.
std::string textField(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The one agent of the console, shared by agent messages and typing events. Its id 1 is the key
// "1" in the presence maps and has to change together with them.
const Json kAgent{
    {"id", 1}, {"name", "Support Agent"}, {"avatar_url", ""}, {"thumbnail", ""}, {"type", "user"}};

} // namespace

// The inbox is looked up with the member inboxToken_, because the parameter has been moved from by
// then. That relies on the declaration order store_, inboxToken_, inboxId_ in the class. The store
// is held by reference and must outlive the service.
ChatService::ChatService(ChatStore& store, std::string inboxToken, protocol::BindKeyPair bindKeys,
                         Hooks hooks)
    : store_(store), inboxToken_(std::move(inboxToken)), inboxId_(store_.ensureInbox(inboxToken_)),
      bindKeys_(std::move(bindKeys)), hooks_(std::move(hooks)) {}

// An empty token means every subscription to the broadcast hook, so it is refused here before the
// store is asked.
bool ChatService::knownPubsubToken(const std::string& token) {
    return !token.empty() && store_.contactByPubsub(token).has_value();
}

// A default time point is the clock's epoch, so both deadlines read as past. Presence and the
// received list are left as they are.
void ChatService::clearFaults() {
    faults_.clear();
    refuseSocketsUntil_ = {};
    mutePingsUntil_ = {};
}

// The deadline runs out by itself, with no timer to cancel, and the steady clock keeps wall-clock
// changes from stretching it.
bool ChatService::socketsRefused() const {
    return std::chrono::steady_clock::now() < refuseSocketsUntil_;
}

bool ChatService::pingsMuted() const {
    return std::chrono::steady_clock::now() < mutePingsUntil_;
}

// A body that is not JSON, an empty one included, is kept as plain text. Only the path is logged,
// without the query, and the list grows until the console clears it.
void ChatService::record(const HttpRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded())
        body = request.body;
    received_.push_back(
        Json{{"via", "http"}, {"method", request.method}, {"path", request.path()}, {"body", body}});
}

// An offline agent is shown by absence: users is then an empty object, not {"1": "offline"}.
ChatService::Json ChatService::presenceData() const {
    Json users = Json::object();
    if (agentStatus_ == "online")
        users["1"] = "online";
    return Json{{"account_id", 1}, {"users", users}};
}

void ChatService::recordSocketText(const std::string& text) {
    Json data = Json::parse(text, nullptr, false);
    if (data.is_discarded())
        data = text;
    received_.push_back(Json{{"via", "socket"}, {"data", data}});
}

// Faults are tried in the order they were added, and the fragment may match anywhere in the path.
// An entry with any status is a status fault; status 0 marks a delay. The two kinds are consumed
// by separate calls, so one request can use up one of each.
std::optional<ChatService::Fault> ChatService::takeFault(const std::string& path, bool delays) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if ((it->status == 0) != delays || path.find(it->pathFragment) == std::string::npos)
            continue;
        // Copied before the erase below, which invalidates the iterator.
        const Fault fault = *it;
        // With remaining = 2 the first match leaves 1 and the second reaches 0 and removes the
        // entry. A value of -1 fails the first test, so it is not counted down.
        if (it->remaining > 0 && --it->remaining == 0)
            faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

std::optional<HttpResponse> ChatService::injectedFault(const std::string& path) {
    const auto fault = takeFault(path, false);
    if (!fault)
        return std::nullopt;
    // The padding alone is bodyBytes long and the JSON around it comes on top: 1000 gives 1000 x
    // characters plus the error text and braces.
    if (fault->bodyBytes > 0)
        return jsonAnswer(fault->status,
                          Json{{"error", reasonPhrase(fault->status)},
                               {"padding", std::string(static_cast<std::size_t>(fault->bodyBytes), 'x')}});
    return jsonAnswer(fault->status, Json{{"error", reasonPhrase(fault->status)}});
}

// Each call spends one use of a matching delay fault, so it must be called once per request.
// handle() does not call it.
std::chrono::milliseconds ChatService::answerDelay(const std::string& path) {
    const auto fault = takeFault(path, true);
    return fault ? fault->delay : std::chrono::milliseconds(0);
}

// The id is the person's, shared by all contact rows of that person; source_id tells the rows
// apart. An empty e-mail is sent as null.
Json ChatService::contactJson(const ChatContact& c) const {
    return Json{{"id", c.personId},
                {"source_id", c.sourceId},
                {"pubsub_token", c.pubsubToken},
                {"name", c.name},
                {"email", c.email.empty() ? Json() : Json(c.email)}};
}

// A contact's message (type 0) leaves here without a sender, since the contact is not at hand;
// contacts() adds it to the event.
Json ChatService::messageJson(const ChatMessage& m) {
    Json out{{"id", m.id},
             {"content", m.content},
             {"message_type", m.messageType},
             {"content_type", "text"},
             {"content_attributes", Json::object()},
             {"created_at", m.createdAt},
             {"conversation_id", m.conversationId}};
    // An attachment has no row of its own, only a type on the message, so the message id serves as
    // its id too.
    if (!m.fileType.empty())
        out["attachments"] = Json::array({{{"id", m.id}, {"message_id", m.id}, {"file_type", m.fileType}}});
    if (m.messageType == 1)
        out["sender"] = kAgent;
    return out;
}

// Embeds at most the 20 latest messages, so longer histories have to be paged through the messages
// path.
Json ChatService::conversationJson(const ChatConversation& c) {
    Json messages = Json::array();
    for (const auto& m : store_.latestMessages(c.inboxId, c.id, 20))
        messages.push_back(messageJson(m));
    const auto contact = store_.contactById(c.contactId);
    return Json{{"id", c.id},
                {"inbox_id", c.inboxId},
                {"status", c.status},
                {"messages", messages},
                {"contact", contact ? contactJson(*contact) : Json()}};
}

// Returns empty text when the conversation or contact is missing, which the broadcast hook would
// take as every subscription. Callers therefore pass only a conversation they have already found.
std::string ChatService::pubsubOf(long long inboxId, long long displayId) {
    const auto conversation = store_.conversation(inboxId, displayId);
    if (!conversation)
        return {};
    const auto contact = store_.contactById(conversation->contactId);
    return contact ? contact->pubsubToken : std::string();
}

HttpResponse ChatService::handle(const HttpRequest& request) {
    // Logged before the fault check, so requests answered by a fault still show up in the received
    // list.
    record(request);
    const std::string path = request.path();
    if (auto fault = injectedFault(path))
        return *fault;
    // For /public/api/v1/inboxes/T/contacts/S/conversations, parts[4] is T and the segments after
    // "contacts", {S, conversations}, go on to contacts(). The size is tested first because the
    // other tests index up to parts[5].
    const auto parts = splitPath(path);
    // public api v1 inboxes {inbox} contacts …
    if (parts.size() < 6 || parts[0] != "public" || parts[1] != "api" || parts[2] != "v1" ||
        parts[3] != "inboxes" || parts[5] != "contacts")
        return notFound();
    const auto inboxId = store_.inboxByToken(parts[4]);
    if (!inboxId)
        return notFound();
    return contacts(*inboxId, request, std::vector<std::string>(parts.begin() + 6, parts.end()));
}

// The length of rest picks the resource: none is the contact collection, one a contact by source
// id, two its conversations, four the messages of one conversation. The body is checked before all
// of that, so a malformed one gives 422 even on a GET or an unknown path.
HttpResponse ChatService::contacts(long long inboxId, const HttpRequest& request,
                                   const std::vector<std::string>& rest) {
    const auto body = bodyObject(request);
    if (!body)
        return jsonAnswer(422, Json{{"error", "body must be a JSON object"}});
    if (rest.empty()) {
        if (request.method != "POST")
            return notFound();
        // As the real server does: a known identifier finds its contact again (which takes the new name,
        // e-mail and attributes) and ties it to the inbox once more, with a new source id and pubsub token
        // and none of the conversations of its other contact inboxes.
        const std::string identifier = textField(*body, "identifier");
        const std::string name = textField(*body, "name");
        const std::string email = textField(*body, "email");
        const auto attributes = body->find("custom_attributes");
        const std::string attributesText =
            attributes != body->end() && attributes->is_object() ? attributes->dump() : "{}";
        // Contacts without an identifier are stored with an empty one, so looking that up would
        // merge unrelated visitors.
        if (!identifier.empty()) {
            if (auto existing = store_.contactByIdentifier(inboxId, identifier)) {
                existing->name = name.empty() ? existing->name : name;
                existing->email = email.empty() ? existing->email : email;
                // Replaces the whole set, "{}" when the request brings none; the update of a
                // single contact further down merges instead.
                existing->customAttributes = attributesText;
                // Updates the person's existing rows first, then adds a row with the same values
                // under the same personId. The answer keeps its id while source_id and
                // pubsub_token are new.
                store_.updateContact(*existing);
                return jsonAnswer(200, contactJson(store_.createContact(inboxId, identifier, existing->name,
                                                                        existing->email, attributesText,
                                                                        existing->personId)));
            }
        }
        return jsonAnswer(
            200, contactJson(store_.createContact(inboxId, identifier, name, email, attributesText)));
    }
    auto contact = store_.contactBySource(inboxId, rest[0]);
    if (!contact)
        return notFound();
    if (rest.size() == 1) {
        if (request.method == "GET")
            return jsonAnswer(200, contactJson(*contact));
        if (request.method != "PATCH" && request.method != "PUT")
            return notFound();
        // PUT and PATCH both change only what is given. An empty name or e-mail counts as not
        // given, so neither can be cleared this way.
        if (const auto name = textField(*body, "name"); !name.empty())
            contact->name = name;
        if (const auto email = textField(*body, "email"); !email.empty())
            contact->email = email;
        if (const auto attributes = body->find("custom_attributes");
            attributes != body->end() && attributes->is_object()) {
            // Merges top-level keys: {"a":1,"b":2} with {"b":3} becomes {"a":1,"b":3}. A nested
            // object is replaced whole, and a null value is stored rather than removing its key.
            // Stored text that is not an object starts over as empty.
            Json merged = Json::parse(contact->customAttributes, nullptr, false);
            if (!merged.is_object())
                merged = Json::object();
            for (const auto& [key, value] : attributes->items())
                merged[key] = value;
            contact->customAttributes = merged.dump();
        }
        store_.updateContact(*contact);
        return jsonAnswer(200, contactJson(*contact));
    }
    if (rest[1] != "conversations")
        return notFound();
    if (rest.size() == 2) {
        if (request.method == "POST")
            return jsonAnswer(200, conversationJson(store_.createConversation(inboxId, contact->id)));
        if (request.method != "GET")
            return notFound();
        Json list = Json::array();
        for (const auto& c : store_.conversationsOf(contact->id))
            list.push_back(conversationJson(c));
        return jsonAnswer(200, list);
    }
    const auto displayId = parseId(rest[2]);
    const auto conversation = displayId ? store_.conversation(inboxId, *displayId) : std::nullopt;
    // Display ids are counted per inbox, so the lookup can find another contact's conversation; it
    // gets the same 404 as one that does not exist.
    if (!conversation || conversation->contactId != contact->id || rest.size() != 4 || rest[3] != "messages")
        return notFound();
    if (request.method == "GET") {
        // The latest page, the page before a message id, or the messages after one (the earliest first).
        auto query = request.queryParams();
        ChatStore::MessageWindow window;
        // Parses each bound that is present straight into its window field. An absent one stays
        // unset, and with both given both apply.
        for (const auto& [name, bound] : {std::pair{"before", &window.before}, {"after", &window.after}})
            if (query.contains(name) && !(*bound = parseId(query[name])))
                return jsonAnswer(400, Json{{"error", std::string(name) + " must be a message id"}});
        // Reading forward with "after" gets the larger page, 100 against 20.
        window.limit = window.after ? 100 : 20;
        Json list = Json::array();
        for (const auto& m : store_.messages(inboxId, conversation->id, window))
            list.push_back(messageJson(m));
        return jsonAnswer(200, list);
    }
    if (request.method != "POST")
        return notFound();
    const std::string content = textField(*body, "content");
    if (content.empty())
        return jsonAnswer(422, Json{{"error", "content is required"}});
    // Counted in characters: 150000 two-byte characters, 300000 bytes, still pass.
    if (characterCount(content) > kMaxContentCharacters)
        return jsonAnswer(422, Json{{"error", "content is too long (maximum is 150000 characters)"}});
    // Reopened only after the content has passed its checks, so a refused message leaves the
    // conversation resolved.
    if (conversation->status == "resolved")
        store_.setStatus(inboxId, conversation->id, "open");
    const ChatMessage message = store_.addMessage(inboxId, conversation->id, content, 0);
    const Json answer = messageJson(message);
    Json event = answer;
    event["sender"] = Json{{"id", contact->id}, {"name", contact->name}, {"type", "contact"}};
    // echo_id goes back with whatever JSON type it came in. It is only in the event: neither the
    // answer nor the stored message has it.
    if (const auto echo = body->find("echo_id"); echo != body->end() && !echo->is_null())
        event["echo_id"] = *echo;
    // Handed over before the answer is returned, so a client may see its message on the socket
    // first.
    hooks_.broadcast(contact->pubsubToken, "message.created", event);
    return jsonAnswer(200, answer);
}

// Query values are the default and a key in the JSON body overrides them, even when its value is
// not a string and so reads as empty. A body that is not an object is ignored.
HttpResponse ChatService::agentMessage(long long displayId, const HttpRequest& request) {
    auto query = request.queryParams();
    std::string content = query["content"];
    std::string fileType = query["attachment"];
    if (const auto body = bodyObject(request)) {
        if (body->contains("content"))
            content = textField(*body, "content");
        if (body->contains("attachment"))
            fileType = textField(*body, "attachment");
    }
    return agentMessage(displayId, content, fileType);
}

// The conversation must exist, both for the store's foreign key and for pubsubOf(). Type 1 marks
// the agent's side and makes messageJson() add the sender.
HttpResponse ChatService::agentMessage(long long displayId, const std::string& content,
                                       const std::string& fileType) {
    if (content.empty() && fileType.empty())
        throw std::invalid_argument("an agent message needs content or an attachment");
    const ChatMessage message = store_.addMessage(inboxId_, displayId, content, 1, fileType);
    const Json data = messageJson(message);
    hooks_.broadcast(pubsubOf(inboxId_, displayId), "message.created", data);
    return jsonAnswer(200, data);
}

// The list is serialised once, and that exact text is both signed and embedded as a string. A
// receiver can check the signature over the same bytes without having to reproduce the formatting
// of an array.
std::string ChatService::signedBindDirective(const HttpRequest& request) const {
    const auto body = bodyObject(request);
    if (!body || !body->contains("pins") || !(*body)["pins"].is_array())
        throw std::invalid_argument("a bind directive needs a JSON body with a \"pins\" list");
    const std::string pins = (*body)["pins"].dump();
    const Json signedForm{{"pins", pins}, {"signature", protocol::signBindPins(bindKeys_, pins)}};
    return "bind:" + protocol::base64Encode(signedForm.dump());
}

// parts[0] is not checked. GET requests end inside the first branch; after it the method is no
// longer looked at, so any other method runs a command.
HttpResponse ChatService::admin(const HttpRequest& request) {
    const auto parts = splitPath(request.path()); // chat …
    auto query = request.queryParams();
    if (request.method == "GET") {
        if (parts.size() == 2 && parts[1] == "received")
            return jsonAnswer(200, received_);
        if (parts.size() == 2 && parts[1] == "conversations") {
            Json list = Json::array();
            for (const auto& c : store_.allConversations()) {
                Json item = conversationJson(c);
                if (const auto contact = store_.contactById(c.contactId)) {
                    // contactJson() leaves these two out of what clients see; only the console
                    // gets them.
                    item["contact"]["identifier"] = contact->identifier;
                    item["contact"]["custom_attributes"] =
                        Json::parse(contact->customAttributes, nullptr, false);
                }
                list.push_back(item);
            }
            return jsonAnswer(200, list);
        }
        // Thrown here rather than falling through, so a GET cannot trigger a command.
        throw std::out_of_range("no such chat console path");
    }
    if (parts.size() == 3 && parts[1] == "received" && parts[2] == "clear") {
        received_ = Json::array();
        return jsonAnswer(200, received_);
    }
    if (parts.size() == 2 && parts[1] == "bind")
        return jsonAnswer(200, Json{{"content", signedBindDirective(request)}});
    if (parts.size() == 2 && parts[1] == "drop") {
        // No count means every socket, so a count that does not parse must be an error and not be
        // mistaken for a missing one.
        const auto count = query.contains("count") ? parseId(query["count"]) : std::nullopt;
        if (query.contains("count") && !count)
            throw std::invalid_argument("count must be a positive integer");
        hooks_.dropSockets(count);
        return jsonAnswer(200, Json{{"dropped", true}});
    }
    if (parts.size() == 3 && parts[1] == "sockets" && parts[2] == "flood") {
        const auto bytes = parseId(query["bytes"]);
        if (!bytes || *bytes > 64LL * 1024 * 1024)
            throw std::invalid_argument("bytes must be a positive integer up to 64 MiB");
        hooks_.broadcast("", "flood", Json{{"padding", std::string(static_cast<std::size_t>(*bytes), 'x')}});
        return jsonAnswer(200, Json{{"flood", *bytes}});
    }
    if (parts.size() == 3 && parts[1] == "sockets" && (parts[2] == "refuse" || parts[2] == "mute")) {
        const std::string text = query["seconds"];
        // parseId() refuses 0, yet here it is meaningful: the deadline becomes now and has passed
        // by the next check.
        const auto seconds = text == "0" ? std::optional<long long>(0) : parseId(text);
        if (!seconds)
            throw std::invalid_argument("seconds must be a whole number");
        auto& until = parts[2] == "refuse" ? refuseSocketsUntil_ : mutePingsUntil_;
        // Sets the deadline anew instead of extending it: 60 followed by 10 ends ten seconds after
        // the second command.
        until = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
        return jsonAnswer(200, Json{{parts[2], *seconds}});
    }
    if (parts.size() == 2 && parts[1] == "presence") {
        const std::string status = query["status"];
        if (status != "online" && status != "offline")
            throw std::invalid_argument("presence status is online or offline");
        // Stored before the event, so a later presenceData() agrees with it. Unlike that method,
        // the event names an offline agent explicitly.
        agentStatus_ = status;
        hooks_.broadcast({}, "presence.update", Json{{"account_id", 1}, {"users", Json{{"1", status}}}});
        return jsonAnswer(200, Json{{"status", status}});
    }
    if (parts.size() == 2 && parts[1] == "faults") {
        const std::string path = query["path"];
        const std::string statusText = query["status"];
        const auto status = parseId(statusText);
        // "0" and no status both mean no status fault, but parseId() returns none for them as for
        // a typo, so the text itself tells them apart.
        if (!statusText.empty() && statusText != "0" && !status)
            throw std::invalid_argument("status must be an HTTP status");
        const auto delay = query.contains("delay_ms") ? parseId(query["delay_ms"]) : std::nullopt;
        if (query.contains("delay_ms") && !delay)
            throw std::invalid_argument("delay_ms must be a positive integer");
        long long bodyBytes = 0;
        if (query.contains("body_bytes")) {
            const auto parsed = parseId(query["body_bytes"]);
            if (!parsed || *parsed > 64LL * 1024 * 1024)
                throw std::invalid_argument("body_bytes must be a positive integer up to 64 MiB");
            bodyBytes = *parsed;
        }
        // An empty fragment would match every path in takeFault(), so it is used to clear
        // everything instead.
        if (path.empty()) {
            clearFaults();
            return jsonAnswer(200, Json{{"faults", 0}});
        }
        // A new rule replaces whatever the same fragment text had, status or delay. Overlapping
        // fragments such as "/contacts" and "/contacts/x" stay separate, and the one added first
        // wins.
        std::erase_if(faults_, [&](const Fault& f) { return f.pathFragment == path; });
        if (status || delay) {
            if (status && (*status < 100 || *status > 599))
                throw std::invalid_argument("status must be an HTTP status");
            // Without "times" the fault gets -1 and lasts until cleared.
            const auto times =
                query.contains("times") ? parseId(query["times"]) : std::optional<long long>(-1);
            if (!times)
                throw std::invalid_argument("times must be a positive integer");
            faults_.push_back(Fault{path, status ? static_cast<int>(*status) : 0, static_cast<int>(*times),
                                    std::chrono::milliseconds(delay.value_or(0)), bodyBytes});
        }
        return jsonAnswer(200, Json{{"faults", faults_.size()}});
    }
    if (parts.size() == 4 && parts[1] == "contacts" && parts[3] == "delete") {
        if (!store_.deleteContact(inboxId_, parts[2]))
            throw std::out_of_range("no contact " + parts[2]);
        return jsonAnswer(200, Json{{"deleted", parts[2]}});
    }
    if (parts.size() == 4 && parts[1] == "conversations") {
        const auto displayId = parseId(parts[2]);
        const auto conversation = displayId ? store_.conversation(inboxId_, *displayId) : std::nullopt;
        if (!conversation)
            throw std::out_of_range("no conversation " + parts[2]);
        // Taken once the conversation is known to exist, so the events below reach its contact
        // only.
        const std::string token = pubsubOf(inboxId_, conversation->id);
        if (parts[3] == "messages")
            return agentMessage(conversation->id, request);
        if (parts[3] == "bind")
            return agentMessage(conversation->id, signedBindDirective(request), {});
        if (parts[3] == "typing") {
            // Anything but "0", a missing value included, means typing has started.
            const bool on = query["on"] != "0";
            hooks_.broadcast(token, on ? "conversation.typing_on" : "conversation.typing_off",
                             Json{{"conversation", Json{{"id", conversation->id}}},
                                  {"user", kAgent},
                                  {"is_private", false}});
            return jsonAnswer(200, Json{{"typing", on}});
        }
        if (parts[3] == "resolve") {
            store_.setStatus(inboxId_, conversation->id, "resolved");
            hooks_.broadcast(token, "conversation.status_changed",
                             Json{{"id", conversation->id}, {"inbox_id", inboxId_}, {"status", "resolved"}});
            return jsonAnswer(200, Json{{"id", conversation->id}, {"status", "resolved"}});
        }
    }
    throw std::out_of_range("no such chat console path");
}

} // namespace solvane::devstack
