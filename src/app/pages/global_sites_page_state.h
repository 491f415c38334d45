#pragma once

#include "services/app_services.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace solvane::app {

// The static list of well-known foreign sites by category, each opened in the system browser.
class GlobalSitesPageState : public QObject {
    Q_OBJECT
    // [{category, sites: [{name, url, category, status, icon}]}], categories in order of first appearance
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)

public:
    struct Site {
        QString name;
        QString url;
        QString category;
        QString status;
        QString icon; // the icon asset's name
    };

    // `urls`: the home pages in table order (the global_site_urls setting); a missing one stays empty.
    GlobalSitesPageState(const QStringList& urls, AppServices services, QObject* parent = nullptr);

    static QList<Site> sites(const QStringList& urls);
    const QVariantList& sections() const { return sections_; }

    // Opens the address in the browser, or "无法打开链接" (4 s).
    Q_INVOKABLE void open(const QString& url);
    Q_INVOKABLE void close();

signals:
    void sectionsChanged();
    void closed();

private:
    // The sections in the current language.
    void buildSections();

    AppServices services_;
    QStringList urls_;
    QVariantList sections_;
};

} // namespace solvane::app
