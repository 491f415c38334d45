/*
 * Checks text width in terminal columns, and padding by columns rather than characters.
 */
#include "utils/terminal_text.h"

#include <gtest/gtest.h>

using namespace solvane;

TEST(TerminalText, WidthCountsWideCharactersTwiceAndPaddingLinesColumnsUp) {
    const struct {
        const char* text;
        // For "香港 01", two wide characters take 4 columns and the space and digits 3, which makes
        // 7.
        int width;
    } cases[] = {{"", 0}, {"abc", 3}, {"香港 01", 7}, {"新加坡 CDN 02", 13}, {"ｆｕｌｌ", 8}, {"한국", 4}};
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(terminalWidth(text), c.width) << c.text;
        EXPECT_EQ(terminalWidth(padToWidth(text, 14)), 14) << c.text;
    }
    // Text already wider than asked is returned uncut.
    EXPECT_EQ(padToWidth(QStringLiteral("longer than four"), 4), QStringLiteral("longer than four"));
}
