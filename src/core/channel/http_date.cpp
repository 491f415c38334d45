/*
 * Parses an HTTP date by trying three anchored patterns in turn and converting the captured fields
 * to Unix seconds in UTC. The patterns exclude one another through their comma and dashes, so the
 * order of the attempts does not affect the result. Once a pattern matches, a bad name or an
 * impossible date ends in no value rather than a further attempt.
 */
#include "channel/http_date.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

namespace solvane {

namespace {

// Gives 1 to 12. An unknown name has index -1 and so yields 0, which callers must reject. The
// comparison is case-sensitive: "Nov" gives 11, "nov" gives 0.
int monthNumber(const QString& name) {
    static const QStringList months = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                       QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                       QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                       QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    return static_cast<int>(months.indexOf(name)) + 1;
}

// Checks the spelling only; the day is not compared with the date.
bool validWeekday(const QString& day, bool longForm) {
    static const QStringList shortDays = {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                          QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                          QStringLiteral("Sun")};
    static const QStringList longDays = {QStringLiteral("Monday"),    QStringLiteral("Tuesday"),
                                         QStringLiteral("Wednesday"), QStringLiteral("Thursday"),
                                         QStringLiteral("Friday"),    QStringLiteral("Saturday"),
                                         QStringLiteral("Sunday")};
    return (longForm ? longDays : shortDays).contains(day);
}

std::optional<qint64> toUnix(int year, int month, int day, int hour, int minute, int second) {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The patterns check only digit counts, so values such as 31 February or hour 25 are caught
    // here. QTime accepts seconds up to 59, so a leap second written as 60 yields no value.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
}

} // namespace

std::optional<qint64> parseHttpDate(const QString& input) {
    const QString text = input.trimmed();
    // RFC 1123: Sun, 06 Nov 1994 08:49:37 GMT
    static const QRegularExpression rfc1123(
        QStringLiteral(R"(^([A-Za-z]{3}), (\d{2}) ([A-Za-z]{3}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
    static const QRegularExpression rfc850(
        QStringLiteral(R"(^([A-Za-z]+), (\d{2})-([A-Za-z]{3})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    // asctime: Sun Nov  6 08:49:37 1994
    static const QRegularExpression asctime(
        QStringLiteral(R"(^([A-Za-z]{3}) ([A-Za-z]{3}) ([ \d]\d) (\d{2}):(\d{2}):(\d{2}) (\d{4})$)"));

    if (const auto m = rfc1123.match(text); m.hasMatch()) {
        const int month = monthNumber(m.captured(3));
        if (!validWeekday(m.captured(1), false) || month == 0)
            return std::nullopt;
        // For 06 Nov 1994 08:49:37 this gives 784111777.
        return toUnix(m.captured(4).toInt(), month, m.captured(2).toInt(), m.captured(5).toInt(),
                      m.captured(6).toInt(), m.captured(7).toInt());
    }
    if (const auto m = rfc850.match(text); m.hasMatch()) {
        const int month = monthNumber(m.captured(3));
        if (!validWeekday(m.captured(1), true) || month == 0)
            return std::nullopt;
        // Two-digit years: 70-99 are 19xx, the rest 20xx.
        int year = m.captured(4).toInt();
        year += year >= 70 ? 1900 : 2000;
        return toUnix(year, month, m.captured(2).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                      m.captured(7).toInt());
    }
    if (const auto m = asctime.match(text); m.hasMatch()) {
        const int month = monthNumber(m.captured(2));
        if (!validWeekday(m.captured(1), false) || month == 0)
            return std::nullopt;
        // This form puts the month before the day and the year last, so the capture numbers differ
        // from the other two. The day is two characters wide and padded with a blank, as in " 6",
        // hence the trimming.
        return toUnix(m.captured(7).toInt(), month, m.captured(3).trimmed().toInt(), m.captured(4).toInt(),
                      m.captured(5).toInt(), m.captured(6).toInt());
    }
    return std::nullopt;
}

} // namespace solvane
