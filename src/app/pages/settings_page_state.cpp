/*
 * Turns the app data controller's invite and user info into display texts for QML, and copies the
 * invite code to the clipboard. Nothing is cached: each read of a figure or the code goes back to
 * the controller, and one changed signal, relayed from the controller and from the translations,
 * tells QML to read again. The parsing sits in static functions over optional JSON, so absent data
 * ends as zeros or an empty code.
 */
#include "pages/settings_page_state.h"

#include "app_data/app_data_controller.h"
#include "infra/translations.h"
#include "services/clipboard.h"
#include "services/notifier.h"

#include <QVariantMap>

#include <cmath>

namespace solvane::app {
namespace {

constexpr int kNoticeMs = 4000;

// A number as the figure shows it: whole numbers without decimals, others as written.
QString numberText(double value) {
    // The bound keeps the cast within qint64 and keeps infinity out, which equals its own floor.
    // 12.0 gives "12" and 12.5 gives "12.5"; larger values fall through to the default format with
    // six significant digits.
    if (std::floor(value) == value && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value);
}

// A list that is no array, an index past its end and an entry that is no finite number all give 0,
// so a short "stat" still fills its tiles.
double numberAtIndex(const lenient::Json& list, std::size_t index) {
    if (!list.is_array() || index >= list.size())
        return 0;
    const auto value = lenient::numberOf(list[index]);
    return value && std::isfinite(*value) ? *value : 0;
}

} // namespace

SettingsPageState::SettingsPageState(AppDataController& appData, AppServices services, QObject* parent)
    : QObject(parent), appData_(appData), services_(services) {
    connect(&appData_, &AppDataController::inviteChanged, this, &SettingsPageState::changed);
    connect(&appData_, &AppDataController::userInfoChanged, this, &SettingsPageState::changed);
    // Titles and notes are translated when read, so a language switch has to announce them too.
    connect(&Translations::instance(), &Translations::changed, this, &SettingsPageState::changed);
}

QString SettingsPageState::extractInviteCode(const std::optional<lenient::Json>& invite) {
    if (!invite)
        return {};
    const lenient::Json& codes = lenient::member(*invite, "codes");
    if (!codes.is_array() || codes.empty() || !codes.front().is_object())
        return {};
    return lenient::textFormOf(lenient::member(codes.front(), "code")).value_or(QString());
}

QList<SettingsPageState::StatTile>
SettingsPageState::buildStatsData(const std::optional<lenient::Json>& invite,
                                  const std::optional<lenient::Json>& userInfo) {
    // Index 1 of "stat" is not used: the second tile takes its balance from the user info.
    const lenient::Json stat = invite ? lenient::member(*invite, "stat") : lenient::Json();
    const auto balance = userInfo ? lenient::numberAt(*userInfo, "balance") : std::nullopt;
    // Amounts are divided by 100 for display: a balance of 1234 shows as "12.34".
    const double cents = balance && std::isfinite(*balance) ? *balance : 0;
    return {
        {tr("邀请人数"), numberText(numberAtIndex(stat, 0))},
        {tr("账户余额"), QString::number(cents / 100.0, 'f', 2)},
        {tr("确认中佣金"), QString::number(numberAtIndex(stat, 2) / 100.0, 'f', 2)},
        {tr("佣金比例"), numberText(numberAtIndex(stat, 3)) + QLatin1Char('%')},
    };
}

QVariantList SettingsPageState::stats() const {
    QVariantList out;
    for (const StatTile& tile : buildStatsData(appData_.invite(), appData_.userInfo()))
        out.append(QVariantMap{{QStringLiteral("title"), tile.title}, {QStringLiteral("value"), tile.value}});
    return out;
}

QString SettingsPageState::codeText() const {
    const QString code = extractInviteCode(appData_.invite());
    return code.isEmpty() ? QStringLiteral("--") : code;
}

QStringList SettingsPageState::notes() const {
    return {
        tr("他人注册并填写你的邀请码，进行新购、续费时，佣金比例*订单金额="
           "佣金，三日后会自动充值到你的账户。"),
        tr("余额可提现，当前仅支持 USDT/微信/支付宝 方式发放。"),
        tr("续费 / 新购时可使用账户余额进行抵扣。"),
        tr("如果你推广的用户再次邀请他人，你也可以获得二级佣金。"),
        tr("社交平台UP主推广获得更多推广佣金。"),
    };
}

void SettingsPageState::copyInviteCode() {
    // Reads the code itself and not codeText(), so the "--" shown for a missing code never reaches
    // the clipboard.
    const QString code = extractInviteCode(appData_.invite());
    if (code.isEmpty()) {
        services_.notifier.show(tr("暂无邀请码"), kNoticeMs);
        return;
    }
    services_.clipboard.setText(code);
    services_.notifier.show(tr("已为您复制邀请码。您可以将官网地址连同邀请码一并分享给他人，并提示对方在完成"
                               "下载安装后，注册时填写此邀请码。"),
                            kNoticeMs);
}

} // namespace solvane::app
