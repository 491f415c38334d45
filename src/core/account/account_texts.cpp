#include "account/account_texts.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cmath>

namespace solvane {
namespace {

using lenient::Json;

// What stands for a missing announcement or time.
QString none() {
    return QCoreApplication::translate("AccountTexts", "--");
}

QString contentOf(const Json& object) {
    return lenient::textFormOf(lenient::member(object, "content")).value_or(none());
}

struct PlanRow {
    const char* title;
    const char* priceKey;
    const char* unit;
};

constexpr PlanRow kPlans[] = {
    {QT_TRANSLATE_NOOP("AccountTexts", "天卡"), "two_year_price", QT_TRANSLATE_NOOP("AccountTexts", "天")},
    {QT_TRANSLATE_NOOP("AccountTexts", "周卡"), "three_year_price", QT_TRANSLATE_NOOP("AccountTexts", "周")},
    {QT_TRANSLATE_NOOP("AccountTexts", "月卡"), "month_price", QT_TRANSLATE_NOOP("AccountTexts", "月")},
    {QT_TRANSLATE_NOOP("AccountTexts", "年卡"), "year_price", QT_TRANSLATE_NOOP("AccountTexts", "年")},
};

std::optional<qint64> timestampOf(const Json& value) {
    if (value.is_number_integer())
        return lenient::intOf(value);
    if (!value.is_string())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = QString::fromStdString(value.get_ref<const std::string&>()).toLongLong(&ok);
    return ok ? std::optional(parsed) : std::nullopt;
}

} // namespace

QString announcementText(const std::optional<Json>& notice) {
    const Json& data = notice ? lenient::member(*notice, "data") : Json::object();
    if (data.is_array() && !data.empty())
        return data.front().is_object() ? contentOf(data.front()) : none();
    if (data.is_object())
        return contentOf(data);
    if (!notice)
        return none();
    return contentOf(*notice);
}

QString formatTimestamp(const Json& value) {
    const auto seconds = timestampOf(value);
    if (!seconds || *seconds <= 0)
        return none();
    // Past the year 9999 a time has no four-digit year, and far past it no date at all.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(*seconds).toLocalTime();
    if (!local.isValid() || local.date().year() > 9999)
        return none();
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool isExpired(const Json& value, qint64 nowSec) {
    const auto seconds = timestampOf(value);
    // A time equal to nowSec has not expired yet, and a missing, unreadable or zero time counts as
    // not expired.
    return seconds && *seconds > 0 && *seconds < nowSec;
}

QList<PlanOption> planOptions() {
    QList<PlanOption> options;
    for (const PlanRow& row : kPlans)
        options.append({QCoreApplication::translate("AccountTexts", row.title),
                        QString::fromLatin1(row.priceKey),
                        QCoreApplication::translate("AccountTexts", row.unit)});
    return options;
}

double extractPrice(const std::optional<Json>& plan, const QString& key) {
    if (!plan)
        return 0;
    const auto fen = lenient::numberAt(*plan, key.toStdString());
    return fen && std::isfinite(*fen) ? *fen / 100.0 : 0;
}

QString priceLabel(const QString& unit, double price) {
    if (!(price > 0))
        return QCoreApplication::translate("AccountTexts", "暂无定价");
    const bool whole = std::floor(price) == price;
    return QStringLiteral("¥%1 /%2").arg(
        whole ? QString::number(price, 'f', 0) : QString::number(price, 'f', 2), unit);
}

std::optional<qint64> paymentMethodId(const Json& method) {
    const Json& id = lenient::member(method, "id");
    if (id.is_number_integer())
        return lenient::intOf(id); // none beyond 64 signed bits
    const auto text = lenient::textFormOf(id);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = text->toLongLong(&ok);
    return ok ? std::optional(parsed) : std::nullopt;
}

} // namespace solvane
