#pragma once

// Fault switches of one account-service listener, set from the command line ("--fault IP:key=value,...")
// and at run time through the admin endpoint (query "key=value" pairs).
//
//   down=1            refuse connections (the listener stops accepting and drops open connections)
//   status=N          answer every request with HTTP N (5xx or 404, for example)
//   error_text_kb=N   with status: the answer's message is N KiB of text in many lines
//   delay_ms=N        answer N milliseconds late
//   http1=1           offer only HTTP/1.1 in ALPN (and serve HTTP/1.1)
//   rogue_cert=1      present a front-host certificate signed by the devstack CA whose key matches no pin
//   skew_sec=N        run the service clock N seconds off (signed timestamps, /healthz and 498 bodies)
//   plain=1           answer plain JSON instead of the encrypted envelope
//   plain_path=P      answer plain JSON for the service path P only (for example /getdns; empty: none)
//   no_server_time=1  answer a stale timestamp with 498 and no "server_time"
//   nested_depth=N    answer every request with "data" nested N arrays deep (sealed unless plain=1)
//   oversize_kb=N     answer every request with a plain JSON body of about N KiB
//   push=1            push a resource along with every HTTP/2 answer (when the client allows pushes)
//   close_after_answer=1  send GOAWAY right behind every HTTP/2 answer, in the same write, and close
//   refuse_streams=1  reset every HTTP/2 request's stream with REFUSED_STREAM instead of handling it
//   goaway_unprocessed=1  answer every HTTP/2 request with a GOAWAY whose last stream id lies below it
//                     (the request is not handled) and close

#include <chrono>
#include <map>
#include <string>

namespace solvane::devstack {

struct ListenerFaults {
    bool down = false;
    int status = 0;
    int errorTextKb = 0;
    int delayMs = 0;
    bool http1Only = false;
    bool rogueCert = false;
    long long skewSec = 0;
    bool plain = false;
    std::string plainPath;
    bool noServerTime = false;
    int nestedDepth = 0;
    int oversizeKb = 0;
    bool push = false;
    bool closeAfterAnswer = false;
    bool refuseStreams = false;
    bool goawayUnprocessed = false;

    // Applies "key=value" settings; throws std::invalid_argument naming a bad key or value.
    void apply(const std::map<std::string, std::string>& settings);
    std::string toJson() const;
    std::chrono::milliseconds delay() const { return std::chrono::milliseconds(delayMs); }
};

// Splits "a=1,b=2" (a bare key means "1") into a map.
std::map<std::string, std::string> parseSettingList(const std::string& text);

} // namespace solvane::devstack
