/*
 * Turns the command line into a DevstackOptions value, reporting bad input as invalid_argument
 * with the usage text in the message. It checks only the form of the arguments; whether a fault's
 * address has a listener comes out later, in Devstack::start().
 */
#include "devstack/devstack_options.h"

#include <stdexcept>

namespace solvane::devstack {
namespace {

std::pair<std::string, std::string> targetAndSettings(const std::string& flag, const std::string& value) {
    const auto colon = value.find(':');
    if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument(flag + " needs IP:settings, got '" + value + "'\n" +
                                    DevstackOptions::usage());
    return {value.substr(0, colon), value.substr(colon + 1)};
}

} // namespace

std::string DevstackOptions::usage() {
    return "usage: solvane-devstack --state DIR --profile FILE.ini [--reset] [--quiet] [--fault "
           "IP:key=value,...]...\n"
           "                        [--edge IP:key=value,...]... [--doh normal|cname|empty|503]\n"
           "  fault keys: down status delay_ms http1 rogue_cert skew_sec plain no_server_time\n"
           "              nested_depth oversize_kb push close_after_answer\n"
           "  edge keys:  refuse stall handshake_ms rate_kbps drip_ms\n";
}

DevstackOptions DevstackOptions::parse(int argc, char** argv) {
    DevstackOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own i, so the value isn't read again as a flag.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(arg + " needs a value\n" + usage());
            return argv[++i];
        };
        if (arg == "--state")
            o.stateDir = next();
        else if (arg == "--profile")
            o.profilePath = next();
        else if (arg == "--reset")
            o.reset = true;
        else if (arg == "--quiet")
            o.quiet = true;
        else if (arg == "--fault")
            o.faults.push_back(targetAndSettings(arg, next()));
        else if (arg == "--edge")
            o.edges.push_back(targetAndSettings(arg, next()));
        else if (arg == "--doh")
            o.dohMode = next();
        else if (arg == "--help" || arg == "-h")
            throw std::invalid_argument(usage());
        else
            throw std::invalid_argument("unknown argument '" + arg + "'\n" + usage());
    }
    // Checked after the loop, so flags may come in any order.
    if (o.stateDir.empty() || o.profilePath.empty())
        throw std::invalid_argument("--state and --profile are required\n" + usage());
    // Fixes both paths against the current directory, so a later change of directory doesn't move
    // them.
    o.stateDir = std::filesystem::absolute(o.stateDir);
    o.profilePath = std::filesystem::absolute(o.profilePath);
    return o;
}

} // namespace solvane::devstack
