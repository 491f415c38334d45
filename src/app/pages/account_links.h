#pragma once

#include "services/app_services.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace solvane {
class AppDataController;
} // namespace solvane

namespace solvane::app {

// The operator's links of the login, register and account pages ("m" and "f" of the configuration info).
class AccountLinks {
public:
    // The official site: no or empty "m" → `openChat` instead; a link that does not parse → "官网链接无效";
    // one that cannot be opened → "无法打开官网链接" (4 s, only while `page` is shown).
    static QCoro::Task<> openOfficialSite(AppDataController* appData, AppServices services,
                                          QPointer<QObject> page, std::function<QCoro::Task<>()> openChat);
    // The purchase platform: no or empty "f" → "暂无购买链接"; a link that does not parse ends silently; one
    // that cannot be opened → "无法打开链接" (4 s).
    static void openBuyLink(AppDataController& appData, AppServices services);
    // One web address: opened when it is an http or https link, else "无法打开链接" (4 s).
    static void openWebLink(const QString& url, AppServices services);
    // `link` made absolute before it is judged: as it is when it has a scheme; a path ("/shop") resolved
    // against the operator's `site` (itself taken as https when it has no scheme); a link that starts with
    // "//" or names a host ("www.example.com/buy") given the site's scheme, https without a site.
    static QString absoluteLink(const QString& link, const QString& site);
};

} // namespace solvane::app
