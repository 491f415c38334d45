/*
 * Turns the link texts of the configuration info into absolute URLs and opens them, telling the
 * user when that fails. Links pass through absoluteLink, which fills in a missing scheme or host,
 * then through parsed, which rejects what is still relative, and then to the link opener. An
 * address given directly to openWebLink skips the first step.
 */
#include "pages/account_links.h"

#include "app_data/app_data_controller.h"
#include "services/link_opener.h"
#include "services/notifier.h"

#include <QCoreApplication>
#include <QUrl>

namespace solvane::app {
namespace {

constexpr int kNoticeMs = 4000;

QString configLink(const AppDataController& appData, const char* key) {
    return appData.configInfoMap().value(QLatin1String(key)).toString();
}

// Strict parsing, so malformed text is refused instead of being repaired. A URL without a scheme
// is relative and refused as well.
std::optional<QUrl> parsed(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

// Whether the text starts with a scheme. "shop.example.com:8443/buy" reads as the scheme "shop.example.com";
// the port after it says it names a host.
bool hasScheme(const QString& text) {
    const QString scheme = QUrl(text).scheme();
    const qsizetype after = scheme.size() + 1;
    return !scheme.isEmpty() && !(after < text.size() && text.at(after).isDigit());
}

} // namespace

QString AccountLinks::absoluteLink(const QString& link, const QString& site) {
    const QString text = link.trimmed();
    if (text.isEmpty() || hasScheme(text))
        return text;
    // The operator's site, itself made absolute when it was given without a scheme.
    const QString siteText = site.trimmed();
    QUrl base(siteText.isEmpty() || hasScheme(siteText) ? siteText : QStringLiteral("https://") + siteText);
    // An unusable site is treated like a missing one, so a bad setting does not spoil a link that
    // names its own host.
    if (base.isRelative() || !base.isValid())
        base = QUrl();
    const QString scheme = base.isEmpty() ? QStringLiteral("https") : base.scheme();
    if (text.startsWith(QLatin1String("//")))
        return scheme + QLatin1Char(':') + text;
    // A path belongs to the site; anything else names a host ("www.example.com/buy").
    const bool path = text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("./")) ||
                      text.startsWith(QLatin1String("../")) || text.startsWith(QLatin1Char('?'));
    if (path)
        return base.isEmpty() ? text : base.resolved(QUrl(text)).toString();
    return scheme + QStringLiteral("://") + text;
}

QCoro::Task<> AccountLinks::openOfficialSite(AppDataController* appData, AppServices services,
                                             QPointer<QObject> page,
                                             std::function<QCoro::Task<>()> openChat) {
    // Missing app data and an empty entry both give an empty link and so lead to the chat.
    const QString site = appData ? configLink(*appData, "m") : QString();
    // This link is the site itself, so there is no other address to resolve it against; a bare
    // path ends in the notice for an invalid link.
    const QString link = absoluteLink(site, QString());
    if (link.isEmpty()) {
        co_await openChat();
        co_return;
    }
    const auto url = parsed(link);
    if (!url) {
        if (page)
            services.notifier.show(QCoreApplication::translate("AccountLinks", "官网链接无效"), kNoticeMs);
        co_return;
    }
    // The link is opened whether or not the page still exists; only the notice depends on the
    // page.
    if (!services.links.open(*url) && page)
        services.notifier.show(QCoreApplication::translate("AccountLinks", "无法打开官网链接"), kNoticeMs);
}

void AccountLinks::openBuyLink(AppDataController& appData, AppServices services) {
    const QString link = absoluteLink(configLink(appData, "f"), configLink(appData, "m"));
    if (link.isEmpty()) {
        services.notifier.show(QCoreApplication::translate("AccountLinks", "暂无购买链接"), kNoticeMs);
        return;
    }
    const auto url = parsed(link);
    if (!url)
        return;
    if (!services.links.open(*url))
        services.notifier.show(QCoreApplication::translate("AccountLinks", "无法打开链接"), kNoticeMs);
}

void AccountLinks::openWebLink(const QString& text, AppServices services) {
    const auto url = parsed(text);
    if (!url || !services.links.open(*url))
        services.notifier.show(QCoreApplication::translate("AccountLinks", "无法打开链接"), kNoticeMs);
}

} // namespace solvane::app
