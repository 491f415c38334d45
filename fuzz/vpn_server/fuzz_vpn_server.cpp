// Location list entries from the nodes of a bootstrap answer: a node object, or each element of a list.
#include "account/vpn_server.h"
#include "utils/peer_json.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "vpn_server: %s\n", what);
    std::abort();
}

void check(const solvane::lenient::Json& node) {
    // The call has no try around it: a node of whatever JSON type must yield an entry, and an
    // exception ends the run.
    const auto server = solvane::VpnServer::fromNode(node);
    if (server.name().isEmpty() || server.name() != server.name().trimmed())
        fail("a name that is empty or not trimmed");
    if (server.address().isEmpty() || server.address() != server.address().trimmed())
        fail("an address that is empty or not trimmed");
    // An absent tag is accepted; one that is present has to equal the name.
    if (server.tag() && *server.tag() != server.name())
        fail("a tag other than the name");
    if (server.isSmart())
        fail("a node read as the smart choice");
    const QString asset = server.flagAsset();
    if (!asset.startsWith(QLatin1String("assets/flags/")) || !asset.endsWith(QLatin1String(".svg")))
        fail("a flag asset outside the flag folder");
    if (!server.isLatencyStale())
        fail("an untested node reads as freshly tested");

    // A measurement is fresh for 300 seconds from when it was taken.
    const QDateTime tested = QDateTime::fromSecsSinceEpoch(1767225600);
    // The node's id doubles as the latency figure, so the input varies it; a node without an id
    // gives -1. lastCheckAt is among the fields that must stay as they were.
    const auto measured = server.copyWithLatency(server.id().value_or(-1), tested);
    if (measured.name() != server.name() || measured.address() != server.address() ||
        measured.id() != server.id() || measured.lastCheckAt() != server.lastCheckAt() ||
        measured.tag() != server.tag() || measured.flag() != server.flag())
        fail("a measurement changed the node");
    // Both sides of the limit are tried: tested + 300 s must still be fresh and tested + 301 s
    // must be stale.
    if (measured.isLatencyStale(tested.addSecs(300)) || !measured.isLatencyStale(tested.addSecs(301)))
        fail("a measurement is fresh for other than 300 seconds");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = solvane::parsePeerJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed.is_discarded())
        return 0;
    // Only an array is taken as a list, and an empty one checks nothing. Any other value, even a
    // number or null, is checked as a single node.
    if (parsed.is_array()) {
        for (const auto& node : parsed)
            check(node);
    } else {
        check(parsed);
    }
    return 0;
}
