#pragma once

// The devstack's support-chat server as tests reach it: its public client API through curl (HTTPS with the
// devstack CA, or plain HTTP) and the agent console on the admin endpoint.

#include "devstack/devstack_process.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace solvane::test {

struct ChatAnswer {
    int status = 0;
    nlohmann::json body; // null when not JSON
    std::string raw;
};

class ChatConsole {
public:
    explicit ChatConsole(DevstackProcess& devstack);

    // A public API request to "{base}{path}"; `tls` false uses the plain-HTTP form.
    ChatAnswer api(const std::string& method, const std::string& path,
                   const std::optional<nlohmann::json>& body = std::nullopt, bool tls = true) const;
    // An agent-console request to "{admin}/chat{path}".
    ChatAnswer console(const std::string& method, const std::string& path,
                       const std::optional<nlohmann::json>& body = std::nullopt) const;

    // The server's conversation whose contact has this identifier (null when none).
    nlohmann::json conversationOf(const std::string& identifier) const;
    // HTTP requests the server received whose path contains `fragment` (and with `method` unless empty).
    int receivedCount(const std::string& fragment, const std::string& method = {}) const;

    std::string baseUrl() const { return baseUrl_; }
    std::string plainUrl() const { return plainUrl_; }
    std::string inboxToken() const { return inboxToken_; }
    std::string caFile() const { return caFile_; }
    std::string contactsPath() const { return "/public/api/v1/inboxes/" + inboxToken_ + "/contacts"; }

private:
    ChatAnswer curl(const std::string& method, const std::string& url,
                    const std::optional<nlohmann::json>& body) const;

    std::string baseUrl_;
    std::string plainUrl_;
    std::string inboxToken_;
    std::string adminUrl_;
    std::string caFile_;
};

} // namespace solvane::test
