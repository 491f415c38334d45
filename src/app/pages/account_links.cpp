/*
 * Looks up link texts in the app data's configuration info, or takes one from the caller, turns
 * them into absolute URLs and hands them to the link opener. Each entry point decides for itself
 * what a missing, malformed or unopenable link leads to: a notice, the chat instead, or nothing.
 * No state is kept between calls.
 */
#include "pages/account_links.h"

#include "app_data/app_data_controller.h"
#include "services/link_opener.h"
#include "services/notifier.h"

#include <QUrl>

namespace solvane::app {
namespace {

constexpr int kNoticeMs = 4000;

// An absent key yields an invalid QVariant and so an empty string; callers can't tell it from an
// empty value.
QString configLink(const AppDataController& appData, const char* key) {
    return appData.configInfoMap().value(QLatin1String(key)).toString();
}

// QUrl calls a URL without a scheme relative, so text like "buy/now" gives nullopt, as does an
// empty string. Which scheme it is doesn't matter here.
std::optional<QUrl> parsed(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

} // namespace

QCoro::Task<> AccountLinks::openOfficialSite(AppDataController* appData, AppServices services,
                                             QPointer<QObject> page,
                                             std::function<QCoro::Task<>()> openChat) {
    // A null `appData` takes the same path as an empty link and ends in `openChat`.
    const QString link = appData ? configLink(*appData, "m") : QString();
    if (link.isEmpty()) {
        co_await openChat();
        co_return;
    }
    const auto url = parsed(link);
    if (!url) {
        if (page)
            services.notifier.show(QStringLiteral("官网链接无效"), kNoticeMs);
        co_return;
    }
    // The link is opened even when `page` is gone; only the notice depends on it.
    if (!services.links.open(*url) && page)
        services.notifier.show(QStringLiteral("无法打开官网链接"), kNoticeMs);
}

void AccountLinks::openBuyLink(AppDataController& appData, AppServices services) {
    const QString link = configLink(appData, "f");
    if (link.isEmpty()) {
        services.notifier.show(QStringLiteral("暂无购买链接"), kNoticeMs);
        return;
    }
    const auto url = parsed(link);
    if (!url)
        return;
    if (!services.links.open(*url))
        services.notifier.show(QStringLiteral("无法打开链接"), kNoticeMs);
}

void AccountLinks::openWebLink(const QString& text, AppServices services) {
    const auto url = parsed(text);
    if (!url || !services.links.open(*url))
        services.notifier.show(QStringLiteral("无法打开链接"), kNoticeMs);
}

} // namespace solvane::app
