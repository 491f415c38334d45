#include "edge/edge_plan.h"

#include "infra/log.h"
#include "utils/lenient_json.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace solvane {
namespace {

using Json = nlohmann::ordered_json;

const QString kTag = QStringLiteral("CF IP Optimizer");
const QString kPlaceholder = QStringLiteral("2.2.2.2");
// On these ports testSniOf may fall back to the transport's Host header; on other ports a node
// without a TLS server name ends up in no group.
constexpr int kHttpPorts[] = {80, 8080, 8880, 2052, 2082, 2086, 2095};

QString textOrEmpty(const Json& object, std::string_view key) {
    return lenient::textAt(object, key).value_or(QString());
}

// "server_port" as a port: 443 when missing, a text is parsed, 443 when that fails or the number is no port
// (a number outside 1-65535 would otherwise wrap into a port nobody asked for).
int portOf(const Json& outbound) {
    constexpr int kDefaultPort = 443;
    const Json& value = lenient::member(outbound, "server_port");
    std::optional<qint64> number;
    // Unsigned comes first because is_number_integer() is also true for unsigned values, and a
    // huge one read as qint64 would turn negative. 70000 leaves number empty and -1 fails the
    // final range check, so both give 443.
    if (value.is_number_unsigned()) {
        if (value.get<quint64>() <= 65535)
            number = qint64(value.get<quint64>());
    } else if (value.is_number_integer()) {
        number = value.get<qint64>();
    } else if (value.is_string()) {
        bool ok = false;
        // The whole trimmed text must be a number: " 8443 " gives 8443, while "8443x" or an empty
        // text clears ok and ends in 443.
        const qint64 parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            number = parsed;
    }
    return number && *number >= 1 && *number <= 65535 ? int(*number) : kDefaultPort;
}

bool isHttpPort(int port) {
    return std::find(std::begin(kHttpPorts), std::end(kHttpPorts), port) != std::end(kHttpPorts);
}

// Logs the skip line and answers true for a DNS outbound; the rules are tested in this order.
bool isDnsOutbound(const Json& outbound) {
    const QString tag = textOrEmpty(outbound, "tag");
    if (textOrEmpty(outbound, "type") == QLatin1String("dns")) {
        log(kTag, QStringLiteral("Skipping DNS outbound (type=dns): %1").arg(tag));
        return true;
    }
    // A match anywhere in the tag is enough, in upper or lower case, so a node tagged "MyDNS-1" is
    // skipped too.
    if (tag.toLower().contains(QLatin1String("dns"))) {
        log(kTag, QStringLiteral("Skipping DNS outbound (tag contains dns): %1").arg(tag));
        return true;
    }
    const Json& port = lenient::member(outbound, "server_port");
    if (port.is_number_integer() && (port.get<qint64>() == 53 || port.get<qint64>() == 853)) {
        log(kTag, QStringLiteral("Skipping DNS outbound (DNS port): %1 (port: %2)")
                      .arg(tag)
                      .arg(port.get<qint64>()));
        return true;
    }
    const QString path = textOrEmpty(outbound, "path");
    for (const char* marker : {"/dns-query", "/resolve", "/query"}) {
        if (path.contains(QLatin1String(marker))) {
            log(kTag, QStringLiteral("Skipping DNS outbound (DoH path): %1 (path: %2)").arg(tag, path));
            return true;
        }
    }
    return false;
}

bool isPlaceholderServer(const Json& outbound) {
    // When textFormOf yields nothing, the comparison is false and the outbound is left alone.
    return lenient::textFormOf(lenient::member(outbound, "server")) == kPlaceholder;
}

// The node's test server name: its TLS server name, or on an HTTP port the first Host of its transport.
std::optional<QString> testSniOf(const Json& outbound, const QString& tag, int port) {
    std::optional<QString> sni;
    if (const Json& tls = lenient::member(outbound, "tls"); tls.is_object())
        sni = lenient::textAt(tls, "server_name");
    // An empty server name counts as missing, so the Host fallback applies to it as well.
    if ((!sni || sni->isEmpty()) && isHttpPort(port)) {
        const Json& transport = lenient::member(outbound, "transport");
        const Json& headers = lenient::member(transport, "headers");
        const Json& hosts = lenient::member(headers, "Host");
        // front() on an empty array is undefined, hence the test for emptiness. A Host that is not
        // a list leaves sni as it was.
        if (transport.is_object() && headers.is_object() && hosts.is_array() && !hosts.empty()) {
            // A null first entry gives no name at all, which makes planEdgeRewrite skip the node.
            sni = hosts.front().is_null() ? std::nullopt : lenient::textFormOf(hosts.front());
            log(kTag, QStringLiteral("Node %1: using Host from transport.headers: %2")
                          .arg(tag, sni.value_or(QStringLiteral("null"))));
        }
    }
    return sni;
}

} // namespace

std::optional<EdgePlan> planEdgeRewrite(const Json& config) {
    const Json& outbounds = lenient::member(config, "outbounds");
    if (!outbounds.is_array())
        return std::nullopt;
    EdgePlan plan;
    for (std::size_t i = 0; i < outbounds.size(); ++i) {
        const Json& outbound = outbounds[i];
        // The placeholder test stands before the DNS test, so isDnsOutbound logs its skip line
        // only for placeholder outbounds.
        if (!outbound.is_object() || !isPlaceholderServer(outbound) || isDnsOutbound(outbound))
            continue;
        // Counted before the name is looked up, so total can exceed the grouped nodes: with ports
        // 443, 443 and 8080 and no name for the third, total is 3 and the only group is 443 with
        // indices 0 and 1.
        ++plan.total;
        const QString tag = lenient::textAt(outbound, "tag").value_or(QStringLiteral("unnamed"));
        const int port = portOf(outbound);
        const std::optional<QString> sni = testSniOf(outbound, tag, port);
        if (!sni || sni->isEmpty()) {
            log(kTag, QStringLiteral("Skipping node %1: no SNI/Host found").arg(tag));
            continue;
        }
        // For equal tags the later node's name replaces the earlier one; nodes without a tag share
        // the key "unnamed".
        plan.sniByTag[tag] = *sni;
        auto group = std::find_if(plan.groups.begin(), plan.groups.end(),
                                  [port](const EdgePortGroup& g) { return g.port == port; });
        // insert returns an iterator to the new group, which is needed because growing the vector
        // invalidates the old ones. Appending keeps the groups in the order in which their ports
        // first appear.
        if (group == plan.groups.end())
            group = plan.groups.insert(plan.groups.end(), EdgePortGroup{port, {}});
        group->outbounds.push_back(i);
    }
    return plan;
}

int rewriteEdgeGroup(Json& config, const EdgePortGroup& group, const QString& address) {
    // operator[] would add a missing member, so config has to be the one the group was planned
    // from, where the list is known to exist.
    Json& outbounds = config["outbounds"];
    for (const std::size_t i : group.outbounds) {
        Json& outbound = outbounds[i];
        outbound["server"] = address.toStdString();
        log(kTag, QStringLiteral("Replaced %1: 2.2.2.2 -> %2 (port %3)")
                      .arg(lenient::textAt(outbound, "tag").value_or(QStringLiteral("unnamed")), address)
                      .arg(group.port));
    }
    return int(group.outbounds.size());
}

} // namespace solvane
