#include "pages/global_sites_page_state.h"

#include "infra/translations.h"
#include "pages/account_links.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace solvane::app {
namespace {

struct Entry {
    const char* name;
    const char* category;
    const char* icon;
};

// Name, category and icon of every entry, in display order.
constexpr Entry kEntries[] = {
    {"Twitter (X)", QT_TRANSLATE_NOOP("GlobalSites", "社交"), "alternate_email"},
    {"Facebook", QT_TRANSLATE_NOOP("GlobalSites", "社交"), "brand_facebook"},
    {"Reddit", QT_TRANSLATE_NOOP("GlobalSites", "社交"), "forum_outlined"},
    {"Instagram", QT_TRANSLATE_NOOP("GlobalSites", "社交"), "photo_camera_outlined"},
    {"TikTok", QT_TRANSLATE_NOOP("GlobalSites", "社交"), "play_circle_outline"},
    {"YouTube", QT_TRANSLATE_NOOP("GlobalSites", "流媒体"), "ondemand_video"},
    {"Netflix", QT_TRANSLATE_NOOP("GlobalSites", "流媒体"), "movie_creation_outlined"},
    {"Disney+", QT_TRANSLATE_NOOP("GlobalSites", "流媒体"), "movie_outlined"},
    {"HBO Max", QT_TRANSLATE_NOOP("GlobalSites", "流媒体"), "tv_outlined"},
    {"Hulu", QT_TRANSLATE_NOOP("GlobalSites", "流媒体"), "live_tv"},
    {"Prime Video", QT_TRANSLATE_NOOP("GlobalSites", "流媒体"), "local_movies_outlined"},
    {"Google", QT_TRANSLATE_NOOP("GlobalSites", "搜索"), "search"},
    {"Bing", QT_TRANSLATE_NOOP("GlobalSites", "搜索"), "manage_search"},
    {"ChatGPT", "AI", "smart_toy_outlined"},
    {"Claude", "AI", "psychology_alt_outlined"},
    {"Gemini", "AI", "auto_awesome"},
    {"GitHub", QT_TRANSLATE_NOOP("GlobalSites", "开发"), "code"},
    {"Stack Overflow", QT_TRANSLATE_NOOP("GlobalSites", "开发"), "question_answer_outlined"},
};

} // namespace

QList<GlobalSitesPageState::Site> GlobalSitesPageState::sites(const QStringList& urls) {
    QList<Site> out;
    int index = 0;
    for (const Entry& entry : kEntries) {
        out.append({QString::fromUtf8(entry.name), urls.value(index),
                    QCoreApplication::translate("GlobalSites", entry.category),
                    QCoreApplication::translate("GlobalSites", "稳定"), QString::fromLatin1(entry.icon)});
        ++index;
    }
    return out;
}

GlobalSitesPageState::GlobalSitesPageState(const QStringList& urls, AppServices services, QObject* parent)
    : QObject(parent), services_(services), urls_(urls) {
    buildSections();
    connect(&Translations::instance(), &Translations::changed, this, [this] {
        buildSections();
        emit sectionsChanged();
    });
}

void GlobalSitesPageState::buildSections() {
    sections_.clear();
    QStringList order;
    QMap<QString, QVariantList> grouped;
    for (const Site& site : sites(urls_)) {
        if (!order.contains(site.category))
            order.append(site.category);
        grouped[site.category].append(QVariantMap{{QStringLiteral("name"), site.name},
                                                  {QStringLiteral("url"), site.url},
                                                  {QStringLiteral("category"), site.category},
                                                  {QStringLiteral("status"), site.status},
                                                  {QStringLiteral("icon"), site.icon}});
    }
    for (const QString& category : order)
        sections_.append(QVariantMap{{QStringLiteral("category"), category},
                                     {QStringLiteral("sites"), grouped[category]}});
}

void GlobalSitesPageState::open(const QString& url) {
    AccountLinks::openWebLink(url, services_);
}

void GlobalSitesPageState::close() {
    emit closed();
}

} // namespace solvane::app
