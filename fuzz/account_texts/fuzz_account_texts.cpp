// How account values read to the user: announcements, local and chat timestamps, expiry, plan prices. The
// input is a JSON value (or, when it is not JSON, a text); its first eight bytes also go in as an integer
// and as a floating-point number.
#include "account/account_texts.h"
#include "support_chat/chat_timestamp.h"
#include "utils/peer_json.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using solvane::lenient::Json;

// An abort is what the fuzzer records as a crash, together with the input that caused it.
void fail(const char* what) {
    std::fprintf(stderr, "account_texts: %s\n", what);
    std::abort();
}

// Checks the form of both timestamp texts and that they agree with the value. "--" stands for a
// value that does not read as a time, and such a value must not count as expired.
void checkTimes(const Json& value) {
    static const QRegularExpression local(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"));
    static const QRegularExpression chat(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.000Z$"));
    const QString text = solvane::formatTimestamp(value);
    if (text != QLatin1String("--") && !local.match(text).hasMatch())
        fail("a local time in another form");
    // A fixed present keeps runs repeatable: the same input gives the same verdict on any day.
    const qint64 now = 1767225600;
    if (solvane::isExpired(value, now) && text == QLatin1String("--"))
        fail("an expired time that does not read as a time");

    if (const auto written = solvane::chatTimestamp(value)) {
        if (!chat.match(*written).hasMatch())
            fail("a chat time in another form");
        // An integer reads back as the same second.
        const qint64 back = QDateTime::fromString(*written, Qt::ISODateWithMs).toSecsSinceEpoch();
        // The unsigned test comes first because is_number_integer is also true for unsigned
        // values. The back >= 0 guard stops a negative second from matching a huge unsigned one
        // after the cast. Floating-point numbers and texts are checked for form only.
        const bool same = value.is_number_unsigned()
                              ? back >= 0 && static_cast<quint64>(back) == value.get<quint64>()
                          : value.is_number_integer() ? back == value.get<qint64>()
                                                      : true;
        if (!same)
            fail("a chat time that does not read back as its second");
    }
}

// The plan may be any JSON value, not just an object, and must still give a finite price for each
// option.
void checkPrices(const Json& plan) {
    for (const solvane::PlanOption& option : solvane::planOptions()) {
        const double price = solvane::extractPrice(plan, option.priceKey);
        if (!std::isfinite(price))
            fail("a price that is not a finite number");
        const QString label = solvane::priceLabel(option.unit, price);
        // Both sides must agree: a price of 5 with unit "x" needs the leading sign and the ending
        // "/x", while a price of zero or less must not show both.
        if ((price > 0) != (label.startsWith(QChar(0xA5)) && label.endsWith(QLatin1Char('/') + option.unit)))
            fail("a price label that does not fit its price");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = solvane::parsePeerJson(text);
    // Text that does not parse is tested as a JSON string, so every input exercises the checks.
    std::vector<Json> values{parsed.is_discarded() ? Json(std::string(text)) : parsed};
    if (size >= 8) {
        std::int64_t integer = 0;
        double number = 0;
        // Copied bytewise because the input need not be aligned. The same bits serve twice: as a
        // signed integer, which may be negative, and as a double, which may be NaN or infinite.
        std::memcpy(&integer, data, 8);
        std::memcpy(&number, data, 8);
        values.emplace_back(integer);
        values.emplace_back(number);
    }
    for (const Json& value : values) {
        checkTimes(value);
        checkPrices(value);
        (void)solvane::announcementText(value);
    }
    (void)solvane::announcementText(std::nullopt);
    return 0;
}
