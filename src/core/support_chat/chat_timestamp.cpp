/*
 * Reduces integers, floats and numeric text to whole seconds, checks their range and formats them
 * as UTC, so 1700000000 gives "2023-11-14T22:13:20.000Z".
 */
#include "support_chat/chat_timestamp.h"

#include "utils/lenient_json.h"

#include <QDateTime>

#include <cmath>

namespace solvane {

std::optional<QString> chatTimestamp(const nlohmann::ordered_json& value) {
    std::optional<qint64> seconds;
    if (value.is_number_integer()) {
        seconds = lenient::intOf(value); // none beyond 64 signed bits
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // Casting a NaN or a value beyond qint64 would be undefined, hence the test first; trunc
        // turns 1.9 into 1 and -1.9 into -1.
        if (std::isfinite(number) && std::abs(number) < 1e15)
            seconds = static_cast<qint64>(std::trunc(number));
    } else {
        const QString text = value.is_null()     ? QString()
                             : value.is_string() ? QString::fromStdString(value.get<std::string>())
                                                 : QString::fromStdString(value.dump());
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        if (ok)
            seconds = parsed;
    }
    // This bound also keeps the multiplication by 1000 below within 64 bits.
    if (!seconds || *seconds > 253402300799LL || *seconds < -62135596800LL)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*seconds * 1000, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace solvane
