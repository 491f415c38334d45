#pragma once

#include "services/app_services.h"
#include "utils/lenient_json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>

namespace solvane {
class AppDataController;
} // namespace solvane

namespace solvane::app {

// The promotion centre tab: the referral figures, the user's invite code with its copy button, and the
// commission notes. Everything follows the app data controller's invite and user info.
class SettingsPageState : public QObject {
    Q_OBJECT
    // [{title, value}] × 4
    Q_PROPERTY(QVariantList stats READ stats NOTIFY changed)
    // The invite code, or "--" when there is none.
    Q_PROPERTY(QString codeText READ codeText NOTIFY changed)
    Q_PROPERTY(QStringList notes READ notes NOTIFY changed)

public:
    struct StatTile {
        QString title;
        QString value;
        bool operator==(const StatTile&) const = default;
    };

    SettingsPageState(AppDataController& appData, AppServices services, QObject* parent = nullptr);

    // The first element of "codes" when it is an object: its "code" as text; otherwise the empty text.
    static QString extractInviteCode(const std::optional<lenient::Json>& invite);
    // People invited, balance, commission being confirmed and rate, in that order.
    static QList<StatTile> buildStatsData(const std::optional<lenient::Json>& invite,
                                          const std::optional<lenient::Json>& userInfo);

    QVariantList stats() const;
    QString codeText() const;
    QStringList notes() const;

    Q_INVOKABLE void copyInviteCode();

signals:
    void changed();

private:
    AppDataController& appData_;
    AppServices services_;
};

} // namespace solvane::app
