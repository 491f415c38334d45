/*
 * Turns loosely typed account JSON into text and numbers for display, answering unusable input
 * with a placeholder, 0 or no value. Timestamps go through timestampOf() for both display and
 * expiry, so the two agree on what counts as a time. A plan's price is read in fen by
 * extractPrice() under a key from planOptions(), and the resulting yuan amount is what
 * priceLabel() formats.
 */
#include "account/account_texts.h"

#include <QDateTime>

#include <cmath>

namespace solvane {
namespace {

using lenient::Json;

const QString kNone = QStringLiteral("--");

QString contentOf(const Json& object) {
    return lenient::textFormOf(lenient::member(object, "content")).value_or(kNone);
}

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
    // A non-empty list is settled by its first element alone: [5] gives "--". An empty list falls
    // through to the notice's own content.
    if (data.is_array() && !data.empty())
        return data.front().is_object() ? contentOf(data.front()) : kNone;
    if (data.is_object())
        return contentOf(data);
    if (!notice)
        return kNone;
    return contentOf(*notice);
}

QString formatTimestamp(const Json& value) {
    const auto seconds = timestampOf(value);
    if (!seconds || *seconds <= 0)
        return kNone;
    // Past the year 9999 a time has no four-digit year, and far past it no date at all.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(*seconds).toLocalTime();
    if (!local.isValid() || local.date().year() > 9999)
        return kNone;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool isExpired(const Json& value, qint64 nowSec) {
    const auto seconds = timestampOf(value);
    // A time equal to nowSec has not expired yet, and a missing, unreadable or zero time counts as
    // not expired.
    return seconds && *seconds > 0 && *seconds < nowSec;
}

const QList<PlanOption>& planOptions() {
    // The key, not the title, decides which plan field is read: the day card's price sits under
    // two_year_price and the week card's under three_year_price.
    static const QList<PlanOption> options{
        {QStringLiteral("天卡"), QStringLiteral("two_year_price"), QStringLiteral("天")},
        {QStringLiteral("周卡"), QStringLiteral("three_year_price"), QStringLiteral("周")},
        {QStringLiteral("月卡"), QStringLiteral("month_price"), QStringLiteral("月")},
        {QStringLiteral("年卡"), QStringLiteral("year_price"), QStringLiteral("年")},
    };
    return options;
}

double extractPrice(const std::optional<Json>& plan, const QString& key) {
    if (!plan)
        return 0;
    const auto fen = lenient::numberAt(*plan, key.toStdString());
    return fen && std::isfinite(*fen) ? *fen / 100.0 : 0;
}

QString priceLabel(const QString& unit, double price) {
    // Written as a negation so that NaN, which fails the comparison, also lands here.
    if (!(price > 0))
        return QStringLiteral("暂无定价");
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
