/*
 * Sends test requests by running the curl program and turns its output into a ChatAnswer. The
 * addresses, token and CA file are read from the devstack's profile once, at construction, so the
 * devstack must be ready by then. api and console differ only in the address they build; both go
 * through curl, and the two lookups filter what console returns.
 */
#include "devstack/chat_console.h"

namespace solvane::test {

ChatConsole::ChatConsole(DevstackProcess& devstack)
    : baseUrl_(devstack.profileValue("chat_base_url")),
      plainUrl_(devstack.profileValue("devstack/chat_plain_url")),
      inboxToken_(devstack.profileValue("chat_inbox_token")),
      adminUrl_(devstack.profileValue("devstack/admin_url")),
      caFile_(devstack.profileValue("extra_ca_bundle")) {}

ChatAnswer ChatConsole::curl(const std::string& method, const std::string& url,
                             const std::optional<nlohmann::json>& body) const {
    // Proxies are bypassed for every host, and -w adds a last line with the HTTP status after the
    // response body.
    QStringList args{QStringLiteral("-sS"),
                     QStringLiteral("--noproxy"),
                     QStringLiteral("*"),
                     QStringLiteral("--cacert"),
                     QString::fromStdString(caFile_),
                     QStringLiteral("-X"),
                     QString::fromStdString(method),
                     QStringLiteral("-w"),
                     QStringLiteral("\n%{http_code}")};
    // The body goes in through standard input, which keeps it off the command line.
    if (body)
        args << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json")
             << QStringLiteral("--data-binary") << QStringLiteral("@-");
    args << QString::fromStdString(url);
    const ToolResult result = runTool(QStringLiteral("curl"), args, body ? body->dump() : std::string());
    ChatAnswer answer;
    const auto newline = result.out.rfind('\n');
    // The last newline separates body and status, so newlines within the body do no harm:
    // "{}\n200" gives body "{}" and status 200. If curl fails, status stays 0 and raw holds its
    // error text.
    if (result.exitCode != 0 || newline == std::string::npos) {
        answer.raw = result.err;
        return answer;
    }
    answer.status = std::stoi(result.out.substr(newline + 1));
    answer.raw = result.out.substr(0, newline);
    // Parsing without exceptions gives a discarded value for text that isn't JSON, an empty
    // response included. It becomes null, while raw keeps the text.
    answer.body = nlohmann::json::parse(answer.raw, nullptr, false);
    if (answer.body.is_discarded())
        answer.body = nullptr;
    return answer;
}

ChatAnswer ChatConsole::api(const std::string& method, const std::string& path,
                            const std::optional<nlohmann::json>& body, bool tls) const {
    return curl(method, (tls ? baseUrl_ : plainUrl_) + path, body);
}

ChatAnswer ChatConsole::console(const std::string& method, const std::string& path,
                                const std::optional<nlohmann::json>& body) const {
    return curl(method, adminUrl_ + "/chat" + path, body);
}

nlohmann::json ChatConsole::conversationOf(const std::string& identifier) const {
    nlohmann::json found;
    // A failed request has a null body, which loops zero times, so the result is null. If several
    // conversations match, the last one wins.
    for (const auto& c : console("GET", "/conversations").body)
        if (c["contact"]["identifier"] == identifier)
            found = c;
    return found;
}

int ChatConsole::receivedCount(const std::string& fragment, const std::string& method) const {
    int n = 0;
    // The path is read only once the entry is known to have come over HTTP.
    for (const auto& entry : console("GET", "/received").body)
        if (entry["via"] == "http" && entry["path"].get<std::string>().find(fragment) != std::string::npos &&
            (method.empty() || entry["method"] == method))
            ++n;
    return n;
}

} // namespace solvane::test
