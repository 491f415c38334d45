/*
 * Checks encodeQuery byte for byte against Qt's percent-encoding, then checks how several pairs
 * are joined into one query.
 */
#include "transport/query_encoding.h"

#include <QUrl>
#include <gtest/gtest.h>

using namespace solvane;

TEST(QueryEncoding, MatchesQtPercentEncodingOnOddTexts) {
    // Qt's encoder is the independent reference; each text is tried as a key and as a value.
    const QString texts[] = {QString(),
                             QStringLiteral("1700000000"),
                             QStringLiteral("0123456789abcdef0123456789abcdef"),
                             QStringLiteral("a b&c=d+e/f?g#h%i"),
                             QStringLiteral("-._~"),
                             QStringLiteral("!*'();:@$,[]"),
                             QStringLiteral("名字 value"),
                             QStringLiteral("ab😀cd"),
                             QString(QChar(0xD800)) + QStringLiteral("lone surrogate"),
                             QStringLiteral("tab\tnew\nline\u0001")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray reference = QUrl::toPercentEncoding(text);
        // The text is the key here and the value below, so an escaping rule that covers just one
        // side fails. The null first text gives "=v" and "k=": an empty side still keeps the
        // equals sign.
        EXPECT_EQ(encodeQuery({{text, QStringLiteral("v")}}), reference + "=v");
        EXPECT_EQ(encodeQuery({{QStringLiteral("k"), text}}), "k=" + reference);
    }
    EXPECT_EQ(encodeQuery({}), QByteArray());
    // A space must become %20, not a plus sign, and a null value leaves "b%20c=" rather than
    // dropping the pair.
    EXPECT_EQ(encodeQuery({{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b c"), QString()}}),
              "a=1&b%20c=");
}
