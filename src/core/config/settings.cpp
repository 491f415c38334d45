#include "config/settings.h"

#include "config/settings_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace solvane {
namespace {

QString text(const char* value) {
    return QString::fromUtf8(value);
}

// Compiled-in lists are separated by semicolons, unlike the commas of the INI file; "a;;b" gives a
// and b.
QStringList list(const char* value) {
    return QString::fromUtf8(value).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// A key that is present but empty still overrides, so a profile can blank out a default; only an
// absent key keeps it.
void readText(const QSettings& ini, const char* key, QString& target) {
    if (ini.contains(QLatin1String(key)))
        target = ini.value(QLatin1String(key)).toString();
}

void readList(const QSettings& ini, const char* key, QStringList& target) {
    if (!ini.contains(QLatin1String(key)))
        return;
    // QSettings returns a string list only when the INI value has commas. "a, b" arrives as a
    // list, while a lone "a" arrives as a string and is wrapped here.
    const auto value = ini.value(QLatin1String(key));
    target = value.canConvert<QStringList>() && value.typeId() == QMetaType::QStringList
                 ? value.toStringList()
                 : QStringList{value.toString()};
    // Drops empty entries, so a key without a value gives an empty list rather than a list with
    // one empty entry.
    target.removeAll(QString());
}

int positiveInt(const QString& raw, const char* key) {
    bool ok = false;
    const int value = raw.trimmed().toInt(&ok);
    if (!ok || value <= 0)
        throw SettingsError(QCoreApplication::translate("Settings", "Setting %1 must be a positive integer")
                                .arg(QLatin1String(key))
                                .toStdString());
    return value;
}

} // namespace

Settings Settings::defaults() {
    Settings s;
    s.frontHost = text(defaults::kFrontHost);
    s.fallbackApiHost = text(defaults::kFallbackApiHost);
    s.defaultPinSha = text(defaults::kDefaultPinSha);
    s.signingKey = text(defaults::kSigningKey);
    s.aesKeySeed = text(defaults::kAesKeySeed);
    s.dohHost = text(defaults::kDohHost);
    s.publicDnsServers = list(defaults::kPublicDnsServers);
    s.delayTestUrl = text(defaults::kDelayTestUrl);
    s.chatBaseUrl = text(defaults::kChatBaseUrl);
    s.chatInboxToken = text(defaults::kChatInboxToken);
    s.guestEmail = text(defaults::kGuestEmail);
    s.mailDomainSuffix = text(defaults::kMailDomainSuffix);
    s.fallbackTestSni = text(defaults::kFallbackTestSni);
    // Compiled-in numbers are text as well and pass the same check, so a bad one makes defaults()
    // throw.
    s.edgeCacheMaxAgeHours = positiveInt(text(defaults::kEdgeCacheMaxAgeHours), "edge_cache_max_age_hours");
    s.maxResponseKib = positiveInt(text(defaults::kMaxResponseKib), "max_response_kib");
    s.edgeRanges = list(defaults::kEdgeRanges);
    s.defaultEdgeIps = list(defaults::kDefaultEdgeIps);
    s.extraCaBundle = text(defaults::kExtraCaBundle);
    s.globalSiteUrls = list(defaults::kGlobalSiteUrls);
    return s;
}

Settings Settings::fromFile(const QString& path) {
    if (!QFileInfo(path).isReadable())
        throw SettingsError(QCoreApplication::translate("Settings", "Settings file not readable: %1")
                                .arg(path)
                                .toStdString());
    const QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw SettingsError(
            QCoreApplication::translate("Settings", "Settings file malformed: %1").arg(path).toStdString());
    Settings s = defaults();
    readText(ini, "front_host", s.frontHost);
    readText(ini, "fallback_api_host", s.fallbackApiHost);
    readText(ini, "default_pin_sha", s.defaultPinSha);
    readText(ini, "signing_key", s.signingKey);
    readText(ini, "aes_key_seed", s.aesKeySeed);
    readText(ini, "doh_host", s.dohHost);
    readList(ini, "public_dns_servers", s.publicDnsServers);
    readText(ini, "delay_test_url", s.delayTestUrl);
    readText(ini, "chat_base_url", s.chatBaseUrl);
    readText(ini, "chat_inbox_token", s.chatInboxToken);
    readText(ini, "chat_bind_key", s.chatBindKey);
    readText(ini, "guest_email", s.guestEmail);
    readText(ini, "mail_domain_suffix", s.mailDomainSuffix);
    readText(ini, "fallback_test_sni", s.fallbackTestSni);
    if (ini.contains(QStringLiteral("edge_cache_max_age_hours")))
        s.edgeCacheMaxAgeHours = positiveInt(ini.value(QStringLiteral("edge_cache_max_age_hours")).toString(),
                                             "edge_cache_max_age_hours");
    if (ini.contains(QStringLiteral("max_response_kib")))
        s.maxResponseKib =
            positiveInt(ini.value(QStringLiteral("max_response_kib")).toString(), "max_response_kib");
    readList(ini, "edge_ranges", s.edgeRanges);
    readList(ini, "default_edge_ips", s.defaultEdgeIps);
    readText(ini, "extra_ca_bundle", s.extraCaBundle);
    readList(ini, "global_site_urls", s.globalSiteUrls);
    if (!s.extraCaBundle.isEmpty() && QFileInfo(s.extraCaBundle).isRelative())
        s.extraCaBundle = QFileInfo(path).absoluteDir().filePath(s.extraCaBundle);
    return s;
}

// An explicit path wins over the environment variable. An unset or empty variable leads to the
// defaults, but a named file that cannot be read throws instead of falling back.
Settings Settings::load(const QString& explicitPath) {
    const QString path = explicitPath.isEmpty() ? qEnvironmentVariable("SOLVANE_SETTINGS") : explicitPath;
    return path.isEmpty() ? defaults() : fromFile(path);
}

} // namespace solvane
