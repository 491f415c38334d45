/*
 * Checks how text from a peer is shortened for display: blank lines dropped, lines trimmed, at
 * most two kept, and an ellipsis where something was left out.
 */
#include "utils/peer_text.h"

#include <gtest/gtest.h>

using namespace solvane;

TEST(PeerText, APersonSeesAtMostTwoShortLinesOfAPeersText) {
    const QString longLine(500, QLatin1Char('x'));
    // The mark comes on top of the kShownLineChars characters that are kept.
    const QString cutLine = QString(kShownLineChars, QLatin1Char('x')) + QStringLiteral("…");
    const struct {
        const char* name;
        QString text;
        QString shown;
    } cases[] = {
        {"short", QStringLiteral("余额不足"), QStringLiteral("余额不足")},
        {"two lines", QStringLiteral("a\nb"), QStringLiteral("a\nb")},
        {"blank and CRLF lines skipped", QStringLiteral("\r\n  a \r\n\r\n\tb\r\n"), QStringLiteral("a\nb")},
        {"a third line is left out", QStringLiteral("a\nb\nc"), QStringLiteral("a\nb…")},
        {"a long line is cut", longLine, cutLine},
        {"a long second line ends in one mark", QStringLiteral("a\n") + longLine + QStringLiteral("\nc"),
         QStringLiteral("a\n") + cutLine},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownPeerText(c.text), c.shown) << c.name;
}

TEST(PeerText, ACutNeverSplitsASurrogatePair) {
    // An emoji (two UTF-16 units) across the cut.
    const QString text = QString(kShownLineChars - 1, QLatin1Char('x')) + QStringLiteral("😀tail");
    const QString shown = shownPeerText(text);
    // The high half of the emoji is the last unit within the limit, so a plain cut would keep it
    // alone. The mark is one unit long, which makes size - 2 the unit just before it.
    EXPECT_FALSE(shown.at(shown.size() - 2).isHighSurrogate());
    EXPECT_TRUE(shown.endsWith(QStringLiteral("x…")));
}
