#pragma once

// How account data reads to the user: announcements, timestamps, plan periods, prices and payment methods.

#include "utils/lenient_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace solvane {

// The announcement of a notice object: its "data" (first element of a list, or an object) "content", else its
// own "content"; "--" when there is none.
QString announcementText(const std::optional<lenient::Json>& notice);

// Seconds since the epoch as local "YYYY-MM-DD hh:mm"; "--" for none, unreadable or non-positive values and
// for times past the year 9999.
QString formatTimestamp(const lenient::Json& value);
// Greater than 0 and before `nowSec`.
bool isExpired(const lenient::Json& value, qint64 nowSec);

struct PlanOption {
    QString title;    // "天卡", …
    QString priceKey; // the plan field holding the price in fen, also the order's period
    QString unit;     // "天", …
};
// The four periods in the order the purchase dialog lists them, titled in the interface language.
QList<PlanOption> planOptions();
// The price in yuan: a number or numeric text divided by 100; 0 for anything else.
double extractPrice(const std::optional<lenient::Json>& plan, const QString& key);
// "¥30 /月", "¥1.50 /天", or "暂无定价" when the price is not above 0.
QString priceLabel(const QString& unit, double price);
// The payment method's "id" when it is an integer (none beyond 64 signed bits), else its text form parsed as
// a decimal integer.
std::optional<qint64> paymentMethodId(const lenient::Json& method);

} // namespace solvane
