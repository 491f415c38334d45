#pragma once

// The run-time control of the devstack (plain HTTP on loopback, address in the profile's [devstack]
// group "admin_url"):
//   GET  /state                       every switch as JSON
//   POST /faults/{listener IP}?k=v…   applies ListenerFaults settings to one account listener
//   POST /doh?mode=…                  sets the DoH answer mode
//   POST /edges/{edge IP}?k=v…        applies EdgeBehaviour settings to one edge address
//   POST /accounts/{e-mail}?k=v…      sets banned (0/1), expired_at (Unix seconds), balance (fen)
//   POST /display?k=v…                notice=list|content (the bootstrap notice's form),
//                                     android_version=… (the app version the domain refresh announces),
//                                     register_login=0|1 (whether a registration answers with a session)
//   POST /reset                       clears every fault and edge override, the DoH mode, the chat faults and
//                                     the display
//   …    /chat/…                      the support chat's agent console (see ChatService)
// Bad settings answer 400, unknown targets 404; a change answers 200 with the new state of the target.

#include "devstack/http_message.h"

#include <functional>
#include <map>
#include <string>

namespace solvane::devstack {

class AdminEndpoint {
public:
    struct Hooks {
        // Each returns the target's new state as JSON text, or throws std::invalid_argument (400) or
        // std::out_of_range (404).
        std::function<std::string(const std::string& ip, const std::map<std::string, std::string>&)>
            setFaults;
        std::function<std::string(const std::string& ip, const std::map<std::string, std::string>&)> setEdge;
        std::function<std::string(const std::string& mode)> setDohMode;
        std::function<std::string(const std::string& mode)> setPlainDnsMode;
        std::function<std::string(const std::string& email, const std::map<std::string, std::string>&)>
            setAccount;
        std::function<std::string(const std::map<std::string, std::string>&)> setDisplay;
        std::function<void()> reset;
        std::function<std::string()> state;
        // The support chat's agent console: every path beginning with "/chat/" (see ChatService).
        std::function<HttpResponse(const HttpRequest&)> chat;
    };

    explicit AdminEndpoint(Hooks hooks);
    HttpResponse handle(const HttpRequest& request) const;

private:
    Hooks hooks_;
};

} // namespace solvane::devstack
