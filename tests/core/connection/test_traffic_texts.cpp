/*
 * Pins the exact texts that formatBytes and formatElapsed produce, with table cases on both sides
 * of the unit and hour boundaries.
 */
#include "connection/traffic_texts.h"

#include <gtest/gtest.h>

using namespace solvane;

// The unit is picked before rounding: 1048575 is one byte short of a megabyte, so it stays in KB,
// and 1023.999 rounds to "1024.0 KB". GB shows two decimals, KB and MB one.
TEST(TrafficTexts, BytesInTheirLargestUnit) {
    const std::pair<qint64, const char*> cases[] = {{0, "0 B"},
                                                    {1023, "1023 B"},
                                                    {1024, "1.0 KB"},
                                                    {1536, "1.5 KB"},
                                                    {1048575, "1024.0 KB"},
                                                    {1048576, "1.0 MB"},
                                                    {1073741823, "1024.0 MB"},
                                                    {1073741824, "1.00 GB"},
                                                    {5368709120, "5.00 GB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatBytes(bytes), QString::fromUtf8(text)) << bytes;
}

// 3725 seconds are 1 hour, 2 minutes and 5 seconds. Hours are padded to two digits but not capped
// or turned into days: 360000 gives 100.
TEST(TrafficTexts, ElapsedTimeDropsZeroHours) {
    const std::pair<qint64, const char*> cases[] = {{0, "00:00"},       {59, "00:59"},
                                                    {3599, "59:59"},    {3600, "01:00:00"},
                                                    {3725, "01:02:05"}, {360000, "100:00:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatElapsed(std::chrono::seconds(seconds)), QString::fromUtf8(text)) << seconds;
}
