#include "account/vpn_server.h"

#include <QCoreApplication>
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

struct Placeholder {
    const char* flag;
    const char* name;
    const char* address;
};

constexpr Placeholder kPlaceholders[] = {
    {"🇺🇸", QT_TRANSLATE_NOOP("VpnServer", "United States"), "79.110.53.95"},
    {"🇫🇷", QT_TRANSLATE_NOOP("VpnServer", "France"), "51.15.233.10"},
    {"🇩🇪", QT_TRANSLATE_NOOP("VpnServer", "Germany"), "138.201.223.5"},
    {"🇦🇺", QT_TRANSLATE_NOOP("VpnServer", "Australia"), "103.1.185.2"},
    {"🇮🇳", QT_TRANSLATE_NOOP("VpnServer", "India"), "13.232.0.3"},
    {"🇨🇦", QT_TRANSLATE_NOOP("VpnServer", "Canada"), "51.79.18.9"},
    {"🇷🇺", QT_TRANSLATE_NOOP("VpnServer", "Russia"), "95.213.143.21"},
    {"🇬🇧", QT_TRANSLATE_NOOP("VpnServer", "United Kingdom"), "51.89.120.8"},
    {"🇯🇵", QT_TRANSLATE_NOOP("VpnServer", "Japan"), "45.76.123.8"},
    {"🇳🇱", QT_TRANSLATE_NOOP("VpnServer", "Netherlands"), "95.179.180.7"},
};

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
    if (tags.is_array() && !tags.empty())
        flag = lenient::textFormOf(tags.front()).value_or(QStringLiteral("null"));

    const QString name = trimmedTextAt(node, "name");
    const QString host = trimmedTextAt(node, "host");
    const QString serverName = trimmedTextAt(node, "server_name");
    const QString address = !host.isEmpty()         ? host
                            : !serverName.isEmpty() ? serverName
                                                    : QStringLiteral("N/A");

    return VpnServer(flag, name.isEmpty() ? QCoreApplication::translate("VpnServer", "Unknown") : name,
                     address, false, integerAt(node, "id"), integerAt(node, "last_check_at"),
                     name.isEmpty() ? std::nullopt : std::optional(name));
}

VpnServer VpnServer::smartChoice() {
    return VpnServer(QStringLiteral("✨"), QCoreApplication::translate("VpnServer", "智能选择"),
                     QCoreApplication::translate("VpnServer", "自动为你选择最快线路"), true);
}

QList<VpnServer> VpnServer::defaultServers() {
    QList<VpnServer> servers;
    for (const Placeholder& entry : kPlaceholders)
        servers.append(VpnServer(QString::fromUtf8(entry.flag),
                                 QCoreApplication::translate("VpnServer", entry.name),
                                 QString::fromLatin1(entry.address)));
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
