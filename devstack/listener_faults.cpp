/*
 * Turns textual settings into the typed switches of a listener and renders them back as JSON.
 * parseSettingList splits a comma list into a map, apply checks each entry through integer or flag
 * and stores it, and toJson reports the state under the same keys that apply accepts. Bad input
 * surfaces as std::invalid_argument and leaves the object as it was. Settings accumulate: a key
 * that is absent from a call keeps its earlier value.
 */
#include "devstack/listener_faults.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace solvane::devstack {
namespace {

long long integer(const std::string& key, const std::string& value) {
    try {
        std::size_t used = 0;
        const long long v = std::stoll(value, &used);
        // stoll stops at the first character that is not part of the number, so the whole text
        // must have been used: "12ms" gives used = 2 against a size of 4 and falls through to the
        // throw.
        if (used == value.size())
            return v;
    } catch (const std::exception&) {
    }
    // Trailing text and the exceptions of stoll (no digits, out of range) both end here, so
    // callers see one error type that names the key.
    throw std::invalid_argument("fault " + key + " needs an integer, got '" + value + "'");
}

bool flag(const std::string& key, const std::string& value) {
    // The comparison is exact, so "TRUE" or an empty value matches neither list and is rejected.
    if (value == "1" || value == "true" || value == "on")
        return true;
    if (value == "0" || value == "false" || value == "off")
        return false;
    throw std::invalid_argument("fault " + key + " needs 0 or 1, got '" + value + "'");
}

} // namespace

void ListenerFaults::apply(const std::map<std::string, std::string>& settings) {
    // All changes go to a copy that replaces *this after the loop. With {"down": "1", "status":
    // "abc"} the copy already has down set when status throws, yet the live object stays
    // unchanged.
    ListenerFaults next = *this;
    for (const auto& [key, value] : settings) {
        if (key == "down")
            next.down = flag(key, value);
        else if (key == "status") {
            const auto s = integer(key, value);
            // 0 is the field's default and must stay settable, so it is let through beside 100 to
            // 599. Checking the long long before the cast to int keeps a huge value from being cut
            // down to a valid-looking one.
            if (s != 0 && (s < 100 || s > 599))
                throw std::invalid_argument("fault status must be 0 or an HTTP status");
            next.status = static_cast<int>(s);
        } else if (key == "delay_ms") {
            const auto d = integer(key, value);
            // 600000 ms is ten minutes.
            if (d < 0 || d > 600000)
                throw std::invalid_argument("fault delay_ms out of range");
            next.delayMs = static_cast<int>(d);
        } else if (key == "http1")
            next.http1Only = flag(key, value);
        else if (key == "rogue_cert")
            next.rogueCert = flag(key, value);
        else if (key == "skew_sec")
            next.skewSec = integer(key, value);
        else if (key == "plain")
            next.plain = flag(key, value);
        else if (key == "plain_path") {
            // The empty test comes first because front() on an empty string is undefined; an empty
            // value clears the path.
            if (!value.empty() && value.front() != '/')
                throw std::invalid_argument("fault plain_path must begin with /");
            next.plainPath = value;
        } else if (key == "no_server_time")
            next.noServerTime = flag(key, value);
        else if (key == "nested_depth") {
            const auto d = integer(key, value);
            if (d < 0 || d > 10000000)
                throw std::invalid_argument("fault nested_depth out of range");
            next.nestedDepth = static_cast<int>(d);
        } else if (key == "oversize_kb") {
            const auto k = integer(key, value);
            // The limit of 1024 * 1024 KiB is 1 GiB.
            if (k < 0 || k > 1024 * 1024)
                throw std::invalid_argument("fault oversize_kb out of range");
            next.oversizeKb = static_cast<int>(k);
        } else if (key == "error_text_kb") {
            const auto k = integer(key, value);
            // The limit of 64 * 1024 KiB is 64 MiB.
            if (k < 0 || k > 64 * 1024)
                throw std::invalid_argument("fault error_text_kb out of range");
            next.errorTextKb = static_cast<int>(k);
        } else if (key == "push")
            next.push = flag(key, value);
        else if (key == "close_after_answer")
            next.closeAfterAnswer = flag(key, value);
        else if (key == "refuse_streams")
            next.refuseStreams = flag(key, value);
        else if (key == "goaway_unprocessed")
            next.goawayUnprocessed = flag(key, value);
        else
            throw std::invalid_argument("unknown fault '" + key + "'");
    }
    *this = next;
}

std::string ListenerFaults::toJson() const {
    // ordered_json keeps the keys in the order written here, where the plain json type would sort
    // them.
    return nlohmann::ordered_json{{"down", down},
                                  {"status", status},
                                  {"error_text_kb", errorTextKb},
                                  {"delay_ms", delayMs},
                                  {"http1", http1Only},
                                  {"rogue_cert", rogueCert},
                                  {"skew_sec", skewSec},
                                  {"plain", plain},
                                  {"plain_path", plainPath},
                                  {"no_server_time", noServerTime},
                                  {"nested_depth", nestedDepth},
                                  {"oversize_kb", oversizeKb},
                                  {"push", push},
                                  {"close_after_answer", closeAfterAnswer},
                                  {"refuse_streams", refuseStreams},
                                  {"goaway_unprocessed", goawayUnprocessed}}
        .dump();
}

// Empty items are skipped and a repeated key keeps its last value: "down=1,,http1" yields down =
// "1" and http1 = "1". Keys are not checked here; apply rejects unknown ones.
std::map<std::string, std::string> parseSettingList(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        if (!item.empty()) {
            // Only the first '=' separates, so a value may itself contain '='.
            const auto eq = item.find('=');
            if (eq == std::string::npos)
                out[item] = "1";
            else
                out[item.substr(0, eq)] = item.substr(eq + 1);
        }
        // For the last item end equals the text size, so start moves past it and the loop stops.
        start = end + 1;
    }
    return out;
}

} // namespace solvane::devstack
