#include "account/account_texts.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <limits>

using namespace solvane;
using lenient::Json;

TEST(AccountTexts, PriceLabelsFromThePlan) {
    const auto plan = std::optional<Json>(Json::parse(
        R"({"month_price": 3000, "year_price": "29900", "two_year_price": 150, "three_year_price": 0,
            "odd": "abc", "nullish": null})"));
    struct Case {
        const char* key;
        const char* unit;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"month_price", "月", "¥30 /月"},      {"year_price", "年", "¥299 /年"},
        {"two_year_price", "天", "¥1.50 /天"}, {"three_year_price", "周", "暂无定价"},
        {"missing", "月", "暂无定价"},         {"odd", "月", "暂无定价"},
        {"nullish", "月", "暂无定价"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(priceLabel(QString::fromUtf8(c.unit), extractPrice(plan, QString::fromUtf8(c.key))),
                  QString::fromUtf8(c.label))
            << c.key;
    EXPECT_EQ(priceLabel(QStringLiteral("月"), extractPrice(std::nullopt, QStringLiteral("month_price"))),
              QStringLiteral("暂无定价"));
    EXPECT_EQ(priceLabel(QStringLiteral("周"), 6.9), QStringLiteral("¥6.90 /周"));

    QStringList keys;
    for (const PlanOption& option : planOptions())
        keys << option.title + QLatin1Char(':') + option.priceKey;
    EXPECT_EQ(keys, (QStringList{"天卡:two_year_price", "周卡:three_year_price", "月卡:month_price",
                                 "年卡:year_price"}));
}

TEST(AccountTexts, TimestampsAndExpiry) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 stamp = 1767225600; // some instant; shown in local time
    const QString local =
        QDateTime::fromSecsSinceEpoch(stamp).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    struct Case {
        Json value;
        QString text;
        bool expired;
    };
    const std::vector<Case> cases = {
        {Json(stamp), local, true},
        {Json(std::to_string(stamp)), local, true},
        {Json(0), "--", false},
        {Json(-5), "--", false},
        {Json(1.5), "--", false},
        {Json(), "--", false},
        {Json("soon"), "--", false},
        {Json(now - 1), QDateTime::fromSecsSinceEpoch(now - 1).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
         true},
        {Json(now + 86400),
         QDateTime::fromSecsSinceEpoch(now + 86400).toString(QStringLiteral("yyyy-MM-dd HH:mm")), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatTimestamp(c.value), c.text) << c.value.dump();
        EXPECT_EQ(isExpired(c.value, now), c.expired) << c.value.dump();
    }
    EXPECT_FALSE(isExpired(Json(now), now)) << "the current second has not passed yet";
}

TEST(AccountTexts, TimesPastTheYear9999ReadAsNone) {
    const qint64 lastDay = 253402214400; // 9999-12-30 00:00 UTC, still that year in every time zone
    EXPECT_EQ(formatTimestamp(Json(lastDay)), QDateTime::fromSecsSinceEpoch(lastDay).toLocalTime().toString(
                                                  QStringLiteral("yyyy-MM-dd HH:mm")));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const Json& value :
         {Json(253402473600), Json("99999999999999"), Json(std::numeric_limits<qint64>::max())}) {
        EXPECT_EQ(formatTimestamp(value), "--") << value.dump();
        EXPECT_FALSE(isExpired(value, now)) << value.dump();
    }
}

TEST(AccountTexts, AnnouncementRules) {
    struct Case {
        const char* notice; // null: no notice at all
        const char* text;
    };
    const std::vector<Case> cases = {
        {nullptr, "--"},
        {R"({"content": "plain"})", "plain"},
        {R"({"data": [{"content": "first"}, {"content": "second"}], "content": "own"})", "first"},
        {R"({"data": [], "content": "own"})", "own"},
        {R"({"data": ["text"], "content": "own"})", "--"},
        {R"({"data": {"content": "in map"}})", "in map"},
        {R"({"data": {"title": "no content"}})", "--"},
        {R"({"title": "no content"})", "--"},
        {R"({"data": [{"title": "x"}]})", "--"},
    };
    for (const auto& c : cases) {
        const auto notice = c.notice ? std::optional<Json>(Json::parse(c.notice)) : std::nullopt;
        EXPECT_EQ(announcementText(notice), QString::fromUtf8(c.text)) << (c.notice ? c.notice : "none");
    }
}

TEST(AccountTexts, PaymentMethodIds) {
    struct Case {
        const char* method;
        std::optional<qint64> id;
    };
    const std::vector<Case> cases = {
        {R"({"id": 2})", 2},
        {R"({"id": "3"})", 3},
        {R"({"id": "x"})", std::nullopt},
        {R"({"id": null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"id": 2.5})", std::nullopt},
        {R"({"id": 9223372036854775807})", std::numeric_limits<qint64>::max()},
        {R"({"id": 18446744073709551615})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paymentMethodId(Json::parse(c.method)), c.id) << c.method;
}
