/*
 * Turns raw byte counts and durations into short display texts.
 */
#include "connection/traffic_texts.h"

namespace solvane {

QString formatBytes(qint64 bytes) {
    constexpr qint64 kKb = 1024;
    constexpr qint64 kMb = kKb * 1024;
    constexpr qint64 kGb = kMb * 1024;
    // The unit is chosen before rounding, so 1048575 bytes still counts as KB and reads "1024.0
    // KB"; 1536 bytes reads "1.5 KB".
    if (bytes < kKb)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < kMb)
        return QStringLiteral("%1 KB").arg(double(bytes) / kKb, 0, 'f', 1);
    if (bytes < kGb)
        return QStringLiteral("%1 MB").arg(double(bytes) / kMb, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / kGb, 0, 'f', 2);
}

QString formatElapsed(std::chrono::seconds elapsed) {
    const qint64 total = elapsed.count();
    const auto twoDigits = [](qint64 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    // The width of 2 is a minimum: 125 s gives "02:05", 3725 s "01:02:05" and 360000 s
    // "100:00:00".
    const QString hours = twoDigits(total / 3600);
    const QString rest = twoDigits(total / 60 % 60) + QLatin1Char(':') + twoDigits(total % 60);
    return hours == QLatin1String("00") ? rest : hours + QLatin1Char(':') + rest;
}

} // namespace solvane
