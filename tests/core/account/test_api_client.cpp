#include "account/api_business_exception.h"
#include "account/api_client.h"
#include "account/api_text_extractors.h"
#include "channel/proxy_http_exception.h"
#include "channel/secure_proxy.h"
#include "channel/service_unavailable_exception.h"
#include "scripted_gateway.h"
#include "support/wait.h"
#include "transport/transport_error.h"

#include <gtest/gtest.h>

using namespace solvane;
using Json = nlohmann::ordered_json;
using test::ScriptedGateway;

namespace {

class ApiClientTest : public testing::Test {
protected:
    std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    ApiClient client{gateway, secure};

    std::optional<QString> stored(const char* key) {
        return test::wait(secure->read(QString::fromLatin1(key)));
    }
    void store(const char* key, const char* value) {
        test::wait(secure->write(QString::fromLatin1(key), QString::fromUtf8(value)));
    }

    // The refusal a login answer leads to.
    ApiBusinessException loginRefusal() {
        try {
            test::wait(client.login(QStringLiteral("a@b.test"), QStringLiteral("pw")));
        } catch (const ApiBusinessException& e) {
            return e;
        }
        ADD_FAILURE() << "login succeeded";
        return ApiBusinessException(QString());
    }
};

TEST_F(ApiClientTest, LoginRefusalsBecomeUserTexts) {
    struct Case {
        const char* name;
        std::function<void(ScriptedGateway&)> script;
        QString message;
        std::optional<qint64> code;
    };
    const std::vector<Case> cases{
        {"message with field errors",
         [](ScriptedGateway& g) {
             g.answerJson(
                 R"({"message": " 输入有误 ", "errors": {"email": ["邮箱格式不正确"], "password": " 太短 "},
                             "code": 1001})");
         },
         QStringLiteral("输入有误\n邮箱格式不正确\n太短"), 1001},
        {"a refusal of many lines shows its first four",
         [](ScriptedGateway& g) {
             g.answerJson(R"({"message": "第一行\n第二行\n第三行\n第四行\n第五行\n第六行", "code": 9})");
         },
         QStringLiteral("第一行\n第二行\n第三行\n第四行…"), 9},
        {"status 422 with padded data message",
         [](ScriptedGateway& g) {
             g.answerJson(R"({"status": 422, "data": {"message": "  账号已被封禁  "}})");
         },
         QStringLiteral("账号已被封禁"), 422},
        {"status outside 2xx without message", [](ScriptedGateway& g) { g.answerJson(R"({"status": 500})"); },
         QStringLiteral("登录失败（500）"), 500},
        {"no auth data, no errors", [](ScriptedGateway& g) { g.answerJson(R"({"token": "t"})"); },
         QStringLiteral("登录失败"), std::nullopt},
        {"no auth data, first field error",
         [](ScriptedGateway& g) {
             g.answerJson(R"({"data": {"errors": {"password": [" ", "密码错误"]}, "code": 7}})");
         },
         QStringLiteral("密码错误"), 7},
        {"absent payload", [](ScriptedGateway& g) { g.answer(std::nullopt); }, QStringLiteral("登录失败"),
         std::nullopt},
        {"code beyond 64 signed bits, status in force",
         [](ScriptedGateway& g) {
             g.answerJson(R"({"message": "请求过多", "code": 18446744073709551615, "status": 429})");
         },
         QStringLiteral("请求过多"), 429},
        {"status beyond 64 signed bits",
         [](ScriptedGateway& g) { g.answerJson(R"({"status": 18446744073709551615, "token": "t"})"); },
         QStringLiteral("登录失败"), std::nullopt},
        {"HTTP 401 without message",
         [](ScriptedGateway& g) { g.fail(ProxyHttpException(401, Json::parse(R"({"error": "nope"})"))); },
         QStringLiteral("登录失败（401）"), 401},
        {"HTTP 422 with errors",
         [](ScriptedGateway& g) {
             g.fail(ProxyHttpException(422, Json::parse(R"({"errors": {"email": ["该邮箱未注册"]}})")));
         },
         QStringLiteral("该邮箱未注册"), 422},
        {"HTTP 400 with a text body",
         [](ScriptedGateway& g) { g.fail(ProxyHttpException(400, Json("bad"))); },
         QStringLiteral("登录失败（400）"), 400},
        {"service unavailable",
         [](ScriptedGateway& g) {
             g.fail(ServiceUnavailableException(QStringLiteral("服务暂时不可用，请稍后重试")));
         },
         QStringLiteral("服务暂时不可用，请稍后重试"), std::nullopt},
    };
    for (const auto& c : cases) {
        c.script(*gateway);
        const auto refusal = loginRefusal();
        EXPECT_EQ(refusal.message(), c.message) << c.name;
        EXPECT_EQ(refusal.code(), c.code) << c.name;
    }
    EXPECT_EQ(stored("Authorization"), std::nullopt);
}

TEST_F(ApiClientTest, LoginStoresAuthAndTokenAndUsesThemAfterwards) {
    gateway->answerJson(R"({"data": {"auth_data": "Bearer secret-auth", "token": "tok-1"}})");
    const Json result = test::wait(client.login(QStringLiteral("a@b.test"), QStringLiteral("pw")));
    EXPECT_EQ(result["auth_data"], "Bearer secret-auth");
    EXPECT_EQ(gateway->calls.front().body->dump(), R"({"email":"a@b.test","password":"pw"})");
    EXPECT_EQ(stored("Authorization"), QStringLiteral("Bearer secret-auth"));
    EXPECT_EQ(stored("token"), QStringLiteral("tok-1"));
    EXPECT_EQ(test::wait(client.peekAuthData()), QStringLiteral("Bearer secret-auth"));

    gateway->answerJson(R"({"info": {}})");
    test::wait(client.fetchBootstrap());
    EXPECT_EQ(gateway->calls.back().path, QStringLiteral("/api/v1/user/bootstrap"));
    EXPECT_EQ(gateway->calls.back().auth, QStringLiteral("Bearer secret-auth"));
    EXPECT_EQ(gateway->bootstraps, 1);
}

TEST_F(ApiClientTest, TransportFailuresAndTypeErrorsPassThroughUnchanged) {
    gateway->fail(TransportError(TransportError::Kind::ConnectionTimeout, QUrl(QStringLiteral("https://x/")),
                                 QStringLiteral("Connection timed out")));
    EXPECT_THROW(test::wait(client.login(QStringLiteral("a@b.test"), QStringLiteral("pw"))), TransportError);
    gateway->answerJson(R"({"message": "m", "code": "12"})");
    EXPECT_THROW(test::wait(client.login(QStringLiteral("a@b.test"), QStringLiteral("pw"))),
                 PayloadTypeError);
}

TEST_F(ApiClientTest, TheStoredLoginIsReadOnceWithoutWaitingForTheRoute) {
    store("Authorization", "Bearer remembered");
    gateway->routeHeld.emplace();
    auto first = client.peekAuthData();
    auto second = client.peekAuthData();
    EXPECT_EQ(test::wait(std::move(first)), QStringLiteral("Bearer remembered"));
    EXPECT_EQ(test::wait(std::move(second)), QStringLiteral("Bearer remembered"));
    EXPECT_EQ(gateway->bootstraps, 0) << "a peek primes no route";

    auto ready = client.ensureReady();
    auto again = client.ensureReady();
    gateway->routeHeld->setValue();
    test::wait(std::move(ready));
    test::wait(std::move(again));
    EXPECT_EQ(gateway->bootstraps, 1);
    EXPECT_EQ(gateway->auth, QStringLiteral("Bearer remembered"));
    EXPECT_EQ(client.baseUrl(), QStringLiteral("https://front.solvane.test"));
}

TEST_F(ApiClientTest, ALogoutWhileTheRouteIsPrimedIsNotUndoneByTheEarlierRead) {
    store("Authorization", "Bearer remembered");
    gateway->routeHeld.emplace();
    auto ready = client.ensureReady();
    EXPECT_EQ(test::wait(client.peekAuthData()), QStringLiteral("Bearer remembered"));
    test::wait(client.logout());
    EXPECT_EQ(test::wait(client.peekAuthData()), std::nullopt);
    gateway->routeHeld->setValue();
    test::wait(std::move(ready));
    EXPECT_EQ(test::wait(client.peekAuthData()), std::nullopt);
    EXPECT_EQ(gateway->auth, std::nullopt);
}

TEST_F(ApiClientTest, CheckLoginClearsOnlyWhatTheAnswerSays) {
    int logouts = 0;
    client.setLogoutListener([&logouts] { ++logouts; });
    const auto reset = [this] {
        store("Authorization", "Bearer a");
        store("token", "t0");
    };

    reset();
    gateway->answerJson(R"({"data": {"is_login": true, "token": "t1"}})");
    EXPECT_TRUE(test::wait(client.checkLogin()));
    EXPECT_EQ(stored("token"), QStringLiteral("t1"));

    gateway->answerJson(R"({})");
    EXPECT_FALSE(test::wait(client.checkLogin()));
    EXPECT_EQ(stored("Authorization"), QStringLiteral("Bearer a"));
    EXPECT_EQ(logouts, 0);

    gateway->fail(ProxyHttpException(403, std::nullopt));
    EXPECT_FALSE(test::wait(client.checkLogin()));
    EXPECT_EQ(stored("Authorization"), std::nullopt);
    EXPECT_EQ(stored("token"), QStringLiteral("t1"));
    EXPECT_EQ(gateway->auth, std::nullopt);
    EXPECT_EQ(logouts, 1);

    reset();
    gateway->answerJson(R"({"is_login": false})");
    EXPECT_FALSE(test::wait(client.checkLogin()));
    EXPECT_EQ(stored("Authorization"), std::nullopt);
    EXPECT_EQ(stored("token"), std::nullopt);
    EXPECT_EQ(logouts, 2);

    gateway->fail(ProxyHttpException(500, std::nullopt));
    EXPECT_THROW(test::wait(client.checkLogin()), ProxyHttpException);
    gateway->answerJson(R"({"is_login": "yes"})");
    EXPECT_THROW(test::wait(client.checkLogin()), PayloadTypeError);
}

TEST_F(ApiClientTest, RefreshDomainsHandsOverConfigInfoAndPins) {
    Json configInfo;
    client.setConfigInfoSink([&configInfo](const Json& o) { configInfo = o; });
    gateway->answerJson(R"({"o": {"m": "https://solvane.test"}, "domains": []})");
    EXPECT_FALSE(test::wait(client.refreshDomains()));
    EXPECT_EQ(configInfo["m"], "https://solvane.test");
    EXPECT_TRUE(gateway->savedDomains.empty());

    gateway->answerJson(R"({"domains": [{"ip": "127.0.0.11", "host": "h", "sha": "s"}]})");
    EXPECT_TRUE(test::wait(client.refreshDomains()));
    ASSERT_EQ(gateway->savedDomains.size(), 1u);

    gateway->answerJson(R"({"domains": "127.0.0.11"})");
    EXPECT_FALSE(test::wait(client.refreshDomains()));
    gateway->fail(ServiceUnavailableException(QStringLiteral("服务暂时不可用，请稍后重试")));
    EXPECT_FALSE(test::wait(client.refreshDomains()));
    gateway->fail(TransportError(TransportError::Kind::ConnectionError, QUrl(), QStringLiteral("refused")));
    EXPECT_THROW(test::wait(client.refreshDomains()), TransportError);
}

TEST_F(ApiClientTest, RegisterOrdersAndInvites) {
    gateway->answerJson(R"({"message": "", "data": {"msg": " 注册成功，请登录 "}})");
    const Json registered =
        test::wait(client.registerAccount(QStringLiteral("n@b.test"), QStringLiteral("pw"), {}));
    EXPECT_EQ(gateway->calls.back().body->dump(), R"({"email":"n@b.test","password":"pw"})");
    EXPECT_FALSE(registered.contains("auth_data"));
    EXPECT_EQ(registered["message"], "注册成功，请登录");
    EXPECT_EQ(stored("Authorization"), std::nullopt);

    gateway->answerJson(R"({"auth_data": "Bearer new"})");
    test::wait(
        client.registerAccount(QStringLiteral("n@b.test"), QStringLiteral("pw"), QStringLiteral("INV1")));
    EXPECT_EQ(gateway->calls.back().body->dump(),
              R"({"email":"n@b.test","password":"pw","invite_code":"INV1"})");
    EXPECT_EQ(stored("Authorization"), QStringLiteral("Bearer new"));
    EXPECT_EQ(stored("token"), std::nullopt);

    gateway->answerJson(R"({"data": "", "trade_no": 2024121500012})");
    EXPECT_EQ(test::wait(client.saveOrder(QStringLiteral("year_price"))), QStringLiteral("2024121500012"));
    EXPECT_EQ(gateway->calls.back().body->dump(), R"({"plan_id":2,"period":"year_price"})");
    gateway->answerJson(R"({"data": "T-9"})");
    EXPECT_EQ(test::wait(client.saveOrder(QStringLiteral("month_price"))), QStringLiteral("T-9"));
    gateway->answerJson(R"({})");
    EXPECT_EQ(test::wait(client.saveOrder(QStringLiteral("month_price"))), std::nullopt);

    gateway->answerJson(R"({"data": "https://pay.solvane.test/checkout/T-9"})");
    EXPECT_EQ(test::wait(client.checkoutOrder(3, QStringLiteral("T-9"))),
              QStringLiteral("https://pay.solvane.test/checkout/T-9"));
    EXPECT_EQ(gateway->calls.back().body->dump(), R"({"trade_no":"T-9","method":3})");

    gateway->answerJson(R"({"data": {"code": "ABCD"}})");
    EXPECT_EQ((*test::wait(client.saveInvite()))["code"], "ABCD");
    gateway->answerJson(R"({"data": [1]})");
    EXPECT_TRUE((*test::wait(client.saveInvite())).contains("data"));
}

TEST_F(ApiClientTest, LogoutForgetsAuthButKeepsTokenAndCredentials) {
    store("Authorization", "Bearer a");
    store("token", "t");
    store("secure_username", "u@b.test");
    bool notified = false;
    client.setLogoutListener([&notified] { notified = true; });
    test::wait(client.logout());
    EXPECT_TRUE(notified);
    EXPECT_EQ(stored("Authorization"), std::nullopt);
    EXPECT_EQ(stored("token"), QStringLiteral("t"));
    EXPECT_EQ(stored("secure_username"), QStringLiteral("u@b.test"));
    EXPECT_EQ(test::wait(client.peekAuthData()), std::nullopt);
}

TEST(ApiTextExtractors, FirstAndAllFieldErrors) {
    const auto map = Json::parse(R"({"errors": {"email": [" ", " 已被占用 "], "name": 5, "x": "  "}})");
    EXPECT_EQ(extractAuthFirstError(map), QStringLiteral("已被占用"));
    EXPECT_EQ(extractAllFieldErrors(map), QStringLiteral("已被占用\n5"));
    EXPECT_EQ(extractAuthFirstError(Json::parse(R"({"errors": {"email": [3]}})")), QStringLiteral("3"));
    EXPECT_EQ(extractAuthFirstError(Json::parse(R"({"errors": {}})")), std::nullopt);
    EXPECT_EQ(extractApiMessage(Json::parse(R"({"msg": "  ", "data": {"detail": " d "}})")),
              QStringLiteral("d"));
    EXPECT_EQ(extractApiMessage(Json::parse(R"({"reason": 4})")), std::nullopt);
}

TEST(ApiTextExtractors, AMemberHoldingNullCountsAsMissing) {
    struct Case {
        const char* json;
        std::optional<QString> message;
        std::optional<QString> firstError;
    };
    const std::vector<Case> cases = {
        {R"({"message": null, "data": {"message": "来自 data"}})", QStringLiteral("来自 data"), std::nullopt},
        {R"({"msg": null, "data": null, "detail": "d"})", QStringLiteral("d"), std::nullopt},
        {R"({"data": {"errors": null}, "errors": {"email": ["邮箱已被占用"]}})", std::nullopt,
         QStringLiteral("邮箱已被占用")},
        {R"({"message": null, "errors": null, "data": {"errors": null}})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto map = Json::parse(c.json);
        EXPECT_EQ(extractApiMessage(map), c.message);
        EXPECT_EQ(extractAuthFirstError(map), c.firstError);
    }
}

TEST(ApiErrors, TextFormsNameTheirType) {
    EXPECT_STREQ(ServiceUnavailableException(QStringLiteral("服务暂时不可用，请稍后重试")).what(),
                 "ServiceUnavailableException: 服务暂时不可用，请稍后重试");
    EXPECT_EQ(ServiceUnavailableException(QStringLiteral("m")).message(), QStringLiteral("m"));
    EXPECT_STREQ(ApiBusinessException(QStringLiteral("x"), 422).what(), "ApiBusinessException(422): x");
}

} // namespace
