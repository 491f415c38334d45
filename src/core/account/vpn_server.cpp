/*
 * Turns subscription nodes into immutable list entries and supplies the fixed ones, the smart
 * choice and the placeholders. fromNode accepts incomplete JSON by filling gaps with display
 * defaults, while id, check time and tag stay none when unknown. A measurement goes through
 * copyWithLatency, which returns a new entry for the caller to put in place of the old one, and
 * isLatencyStale later judges that entry by its stored time.
 */
#include "account/vpn_server.h"

#include <QHash>

namespace solvane {
namespace {

constexpr qint64 kFreshSeconds = 300;
const QString kSmartAsset = QStringLiteral("assets/flags/smart.svg");

// A member without a text form becomes an empty string, so callers test only isEmpty for missing
// and blank alike.
QString trimmedTextAt(const lenient::Json& node, std::string_view key) {
    return lenient::textFormOf(lenient::member(node, key)).value_or(QString()).trimmed();
}

std::optional<qint64> integerAt(const lenient::Json& node, std::string_view key) {
    return lenient::intOf(lenient::member(node, key));
}

} // namespace

VpnServer::VpnServer(QString flag, QString name, QString address, bool isSmart, std::optional<qint64> id,
                     std::optional<qint64> lastCheckAt, std::optional<QString> tag,
                     std::optional<qint64> latency, std::optional<QDateTime> latencyTestedAt)
    : flag_(std::move(flag)), name_(std::move(name)), address_(std::move(address)), isSmart_(isSmart),
      id_(id), lastCheckAt_(lastCheckAt), tag_(std::move(tag)), latency_(latency),
      latencyTestedAt_(std::move(latencyTestedAt)) {}

VpnServer VpnServer::fromNode(const lenient::Json& node) {
    const auto& tags = lenient::member(node, "tags");
    QString flag = QStringLiteral("🌐");
    // Only the first tag is used as the flag. No tags keeps the globe, whereas a first tag without
    // a text form yields the literal text "null".
    if (tags.is_array() && !tags.empty())
        flag = lenient::textFormOf(tags.front()).value_or(QStringLiteral("null"));

    const QString name = trimmedTextAt(node, "name");
    const QString host = trimmedTextAt(node, "host");
    const QString serverName = trimmedTextAt(node, "server_name");
    // The values are already trimmed, so a host of spaces counts as absent: with server_name "srv"
    // the address is "srv", and with both blank it is "N/A".
    const QString address = !host.isEmpty()         ? host
                            : !serverName.isEmpty() ? serverName
                                                    : QStringLiteral("N/A");

    // The tag is the trimmed name taken before the "Unknown" substitution, so an unnamed node
    // shows a name but has no tag.
    return VpnServer(flag, name.isEmpty() ? QStringLiteral("Unknown") : name, address, false,
                     integerAt(node, "id"), integerAt(node, "last_check_at"),
                     name.isEmpty() ? std::nullopt : std::optional(name));
}

const VpnServer& VpnServer::smartChoice() {
    // Built on first use and kept until the program ends, so the returned reference stays valid;
    // the same goes for defaultServers.
    static const VpnServer smart(QStringLiteral("✨"), QStringLiteral("智能选择"),
                                 QStringLiteral("自动为你选择最快线路"), true);
    return smart;
}

const QList<VpnServer>& VpnServer::defaultServers() {
    static const QList<VpnServer> servers{
        {QStringLiteral("🇺🇸"), QStringLiteral("United States"), QStringLiteral("79.110.53.95")},
        {QStringLiteral("🇫🇷"), QStringLiteral("France"), QStringLiteral("51.15.233.10")},
        {QStringLiteral("🇩🇪"), QStringLiteral("Germany"), QStringLiteral("138.201.223.5")},
        {QStringLiteral("🇦🇺"), QStringLiteral("Australia"), QStringLiteral("103.1.185.2")},
        {QStringLiteral("🇮🇳"), QStringLiteral("India"), QStringLiteral("13.232.0.3")},
        {QStringLiteral("🇨🇦"), QStringLiteral("Canada"), QStringLiteral("51.79.18.9")},
        {QStringLiteral("🇷🇺"), QStringLiteral("Russia"), QStringLiteral("95.213.143.21")},
        {QStringLiteral("🇬🇧"), QStringLiteral("United Kingdom"), QStringLiteral("51.89.120.8")},
        {QStringLiteral("🇯🇵"), QStringLiteral("Japan"), QStringLiteral("45.76.123.8")},
        {QStringLiteral("🇳🇱"), QStringLiteral("Netherlands"), QStringLiteral("95.179.180.7")},
    };
    return servers;
}

QString VpnServer::flagAsset() const {
    static const QHash<QString, QString> assets{
        {QStringLiteral("US"), QStringLiteral("assets/flags/us.svg")},
        {QStringLiteral("FR"), QStringLiteral("assets/flags/fr.svg")},
        {QStringLiteral("DE"), QStringLiteral("assets/flags/de.svg")},
        {QStringLiteral("AU"), QStringLiteral("assets/flags/au.svg")},
        {QStringLiteral("IN"), QStringLiteral("assets/flags/in.svg")},
        {QStringLiteral("CA"), QStringLiteral("assets/flags/ca.svg")},
        {QStringLiteral("RU"), QStringLiteral("assets/flags/ru.svg")},
        {QStringLiteral("GB"), QStringLiteral("assets/flags/gb.svg")},
        {QStringLiteral("JP"), QStringLiteral("assets/flags/jp.svg")},
        {QStringLiteral("NL"), QStringLiteral("assets/flags/nl.svg")},
        {QStringLiteral("HK"), QStringLiteral("assets/flags/hk.svg")},
        {QStringLiteral("TW"), QStringLiteral("assets/flags/tw.svg")},
        {QStringLiteral("SG"), QStringLiteral("assets/flags/sg.svg")},
        {QStringLiteral("KR"), QStringLiteral("assets/flags/kr.svg")},
    };
    // The smart entry is decided before the table, whatever its flag text is.
    if (isSmart_)
        return kSmartAsset;
    // The match is exact and case-sensitive: "US" finds us.svg, while "us" or an unlisted code
    // gets the smart icon.
    return assets.value(flag_, kSmartAsset);
}

bool VpnServer::isLatencyStale(const QDateTime& now) const {
    // The limit is 300 * 1000 = 300000 ms and is itself still fresh; 300001 ms is stale. A test
    // time later than now gives a negative span and also counts as fresh.
    return !latencyTestedAt_ || latencyTestedAt_->msecsTo(now) > kFreshSeconds * 1000;
}

// A negative latency is stored with its time as well, so a failed test also counts as recent.
// Equality compares these fields too, so the copy can differ from its source.
VpnServer VpnServer::copyWithLatency(qint64 latency, const QDateTime& now) const {
    return VpnServer(flag_, name_, address_, isSmart_, id_, lastCheckAt_, tag_, latency, now);
}

} // namespace solvane
