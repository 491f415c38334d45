#include "diagnostics/diagnostics_report.h"

#include "channel/secure_proxy.h"
#include "config/app_version.h"
#include "config/settings.h"
#include "connection/connection_controller.h"
#include "infra/preference_store.h"

#include <QSysInfo>
#include <QtGlobal>

namespace solvane {

namespace {

QString listed(const QStringList& values) {
    return values.isEmpty() ? QStringLiteral("(none)") : values.join(QStringLiteral(", "));
}

// A value that is set is hidden; an empty one says so, which is itself worth knowing.
QString hiddenIfSet(const QString& value) {
    return value.isEmpty() ? QStringLiteral("(none)") : kHiddenValue;
}

QString routeModeName(RouteMode mode) {
    switch (mode) {
    case RouteMode::Bypass:
        return QStringLiteral("bypass (pinned addresses)");
    }
    return QStringLiteral("unknown");
}

QString orNone(const QString& value) {
    return value.isEmpty() ? QStringLiteral("(none)") : value;
}

} // namespace

QList<std::pair<QString, QString>> summarisedSettings(const Settings& s) {
    return {
        {QStringLiteral("front_host"), s.frontHost},
        {QStringLiteral("fallback_api_host"), s.fallbackApiHost},
        {QStringLiteral("default_pin_sha"), hiddenIfSet(s.defaultPinSha)},
        {QStringLiteral("signing_key"), hiddenIfSet(s.signingKey)},
        {QStringLiteral("aes_key_seed"), hiddenIfSet(s.aesKeySeed)},
        {QStringLiteral("doh_host"), s.dohHost},
        {QStringLiteral("public_dns_servers"), listed(s.publicDnsServers)},
        {QStringLiteral("delay_test_url"), s.delayTestUrl},
        {QStringLiteral("chat_base_url"), s.chatBaseUrl},
        {QStringLiteral("chat_inbox_token"), hiddenIfSet(s.chatInboxToken)},
        {QStringLiteral("chat_bind_key"), hiddenIfSet(s.chatBindKey)},
        {QStringLiteral("guest_email"), hiddenIfSet(s.guestEmail)},
        {QStringLiteral("mail_domain_suffix"), s.mailDomainSuffix},
        {QStringLiteral("fallback_test_sni"), s.fallbackTestSni},
        {QStringLiteral("edge_cache_max_age_hours"), QString::number(s.edgeCacheMaxAgeHours)},
        {QStringLiteral("max_response_kib"), QString::number(s.maxResponseKib)},
        {QStringLiteral("edge_ranges"), listed(s.edgeRanges)},
        {QStringLiteral("default_edge_ips"), QStringLiteral("%1 addresses").arg(s.defaultEdgeIps.size())},
        {QStringLiteral("extra_ca_bundle"), hiddenIfSet(s.extraCaBundle)},
        {QStringLiteral("global_site_urls"), QStringLiteral("%1 sites").arg(s.globalSiteUrls.size())},
    };
}

QList<std::pair<QString, QString>> summarisedPreferences(const PreferenceStore& preferences) {
    QList<std::pair<QString, QString>> lines;
    for (const QString& key : preferences.keys()) {
        const auto number = preferences.getInt(key);
        lines.append({key, number ? QString::number(*number) : kHiddenValue});
    }
    return lines;
}

DiagnosticsFacts collectDiagnostics(const Settings& settings, const PreferenceStore& preferences,
                                    const SPX& spx, const ConnectionController& connection) {
    DiagnosticsFacts facts;
    facts.appVersion = currentAppVersion();
    facts.system = QStringLiteral("%1; kernel %2 %3; %4; Qt %5")
                       .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                            QSysInfo::currentCpuArchitecture(), QString::fromLatin1(qVersion()));
    facts.routeMode = routeModeName(spx.routeMode());
    if (!spx.routeHint().isEmpty())
        facts.routeMode += QStringLiteral(", ") + spx.routeHint();
    facts.stickyIp = spx.currentStickyIp().value_or(QString());
    facts.currentIp = spx.currentPin() ? spx.currentPin()->ip : QString();
    facts.lastRouteFailure = spx.lastRouteFailure().value_or(QString());
    facts.engineState = ConnectionController::nameOf(connection.state());
    facts.engineFailure = connection.failureReason();
    facts.settings = summarisedSettings(settings);
    facts.preferences = summarisedPreferences(preferences);
    return facts;
}

QString summaryText(const DiagnosticsFacts& f, const QString& writtenAt) {
    QString text;
    const auto line = [&text](const QString& key, const QString& value) {
        text += key + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    text += QStringLiteral("Solvane VPN diagnostics\n");
    line(QStringLiteral("written"), writtenAt);
    line(QStringLiteral("app version"), f.appVersion);
    line(QStringLiteral("system"), f.system);
    text += QStringLiteral("\n[route]\n");
    line(QStringLiteral("mode"), f.routeMode);
    line(QStringLiteral("sticky address"), orNone(f.stickyIp));
    line(QStringLiteral("current address"), orNone(f.currentIp));
    line(QStringLiteral("last route failure"), orNone(f.lastRouteFailure));
    text += QStringLiteral("\n[engine]\n");
    line(QStringLiteral("state"), f.engineState);
    if (!f.engineFailure.isEmpty())
        line(QStringLiteral("failure"), f.engineFailure);
    text += QStringLiteral("\n[settings]\n");
    for (const auto& [key, value] : f.settings)
        line(key, value);
    text += QStringLiteral("\n[preferences]\n");
    for (const auto& [key, value] : f.preferences)
        line(key, value);
    return text;
}

} // namespace solvane
