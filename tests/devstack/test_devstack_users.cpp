// Accounts, the bootstrap payload, orders with the checkout page, and the relay nodes of the devstack,
// driven through curl like the client would.
#include "devstack/devstack_process.h"
#include "devstack/service_client.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace solvane::test {
namespace {

using json = nlohmann::json;

// Unix seconds, the same unit as the account's expiry time that is compared with it.
long long nowSec() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Shares one devstack and one client across the suite. A call goes through post or get, and the
// answer is read from `body` or, for a sealed answer, from `decrypted`. Nothing is reset between
// tests: accounts, orders and invite codes stay. Tests therefore register addresses of their own,
// compare values before and after a step, or undo their switches themselves.
class DevstackUsersTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        devstack_ = new DevstackProcess();
        client_ = new ServiceClient(*devstack_);
    }
    static void TearDownTestSuite() {
        delete client_;
        delete devstack_;
    }

    // Reads the login from the state folder, where the devstack leaves it. If the file cannot be
    // opened, the parse of the empty text throws, so the calling test fails in either case.
    static json demoCredentials() {
        QFile file(devstack_->stateDir() + QStringLiteral("/demo-account.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return json::parse(file.readAll().toStdString());
    }
    // An empty `auth` stands for an anonymous call, in get as well.
    static ServiceAnswer post(const std::string& path, const json& body, const std::string& auth = {}) {
        ServiceCall call;
        call.method = "POST";
        call.path = path;
        call.body = body;
        call.authorization = auth;
        return client_->call(call);
    }
    static ServiceAnswer get(const std::string& path, const std::string& auth = {}) {
        ServiceCall call;
        call.path = path;
        call.authorization = auth;
        return client_->call(call);
    }
    // Returns the ready-made authorization value, with its "Bearer " prefix, for use as `auth` in
    // post and get. It is empty if the answer carries no auth_data. Each call opens a new session.
    static std::string loginDemo() {
        const auto creds = demoCredentials();
        const auto answer =
            post("/short/login", {{"email", creds["email"]}, {"password", creds["password"]}});
        EXPECT_EQ(answer.httpStatus, 200) << answer.rawBody;
        return answer.decrypted["data"].value("auth_data", "");
    }

    static DevstackProcess* devstack_;
    static ServiceClient* client_;
};

DevstackProcess* DevstackUsersTest::devstack_ = nullptr;
ServiceClient* DevstackUsersTest::client_ = nullptr;

TEST_F(DevstackUsersTest, DemoPasswordStaysInTheStateFolder) {
    const auto creds = demoCredentials();
    const std::string password = creds["password"];
    EXPECT_GE(password.size(), 12u);
    // The password must not appear in the ready line or the other output. The email may, and the
    // check below expects it there.
    EXPECT_EQ(devstack_->readyLine().find(password), std::string::npos);
    EXPECT_EQ(devstack_->output().find(password), std::string::npos);
    EXPECT_NE(devstack_->readyLine().find("demo=" + creds["email"].get<std::string>()), std::string::npos);
    const auto permissions =
        QFileInfo(devstack_->stateDir() + QStringLiteral("/demo-account.json")).permissions();
    // The password is stored in readable form, so neither the group nor others may have read
    // access to the file.
    EXPECT_FALSE(permissions & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
}

TEST_F(DevstackUsersTest, LoginThenCheckLogin) {
    const std::string auth = loginDemo();
    ASSERT_EQ(auth.rfind("Bearer ", 0), 0u);

    const auto ck = get("/ck", auth);
    ASSERT_EQ(ck.httpStatus, 200);
    EXPECT_EQ(ck.decrypted["data"]["is_login"], true);
    EXPECT_FALSE(ck.decrypted["data"].value("token", "").empty());

    // No authorization and an unknown session get the same answer: status 200 with is_login false.
    // The bootstrap path answers 401 in both cases instead.
    for (const std::string& other : {std::string(), std::string("Bearer not-a-session")}) {
        const auto anonymous = get("/ck", other);
        ASSERT_EQ(anonymous.httpStatus, 200);
        EXPECT_EQ(anonymous.decrypted["data"]["is_login"], false);
    }
}

TEST_F(DevstackUsersTest, FailuresAnswerTheShapesTheClientHandles) {
    const auto creds = demoCredentials();
    const std::string email = creds["email"];

    // Failures come in different shapes. A wrong password is a 401 with the text under
    // data.message, and invalid input is a 422 with a top-level message and a list of errors per
    // field. Both are read from `body`.
    const auto wrongPassword = post("/short/login", {{"email", email}, {"password", "wrong-password"}});
    EXPECT_EQ(wrongPassword.httpStatus, 401);
    EXPECT_EQ(wrongPassword.body["status"], 401);
    EXPECT_TRUE(wrongPassword.body["data"]["message"].is_string());

    const auto badEmail = post("/short/login", {{"email", "not-an-address"}, {"password", "whatever1"}});
    EXPECT_EQ(badEmail.httpStatus, 422);
    EXPECT_TRUE(badEmail.body["message"].is_string());
    EXPECT_TRUE(badEmail.body["errors"]["email"][0].is_string());

    const auto shortPassword =
        post("/short/register", {{"email", "new@solvane.test"}, {"password", "short"}});
    EXPECT_EQ(shortPassword.httpStatus, 422);
    EXPECT_TRUE(shortPassword.body["errors"]["password"][0].is_string());

    // A taken address is reported with HTTP 200 inside the sealed payload, so the status alone
    // does not tell success from failure. The bad invite code below is reported in the same way.
    const auto taken = post("/short/register", {{"email", email}, {"password", "long-enough-1"}});
    ASSERT_EQ(taken.httpStatus, 200);
    EXPECT_TRUE(taken.decrypted["data"]["message"].is_string());
    EXPECT_TRUE(taken.decrypted["data"]["errors"]["email"][0].is_string());

    const auto badInvite =
        post("/short/register",
             {{"email", "invited@solvane.test"}, {"password", "long-enough-1"}, {"invite_code", "nope"}});
    ASSERT_EQ(badInvite.httpStatus, 200);
    EXPECT_TRUE(badInvite.decrypted["data"]["errors"]["invite_code"][0].is_string());

    EXPECT_EQ(get("/api/v1/user/bootstrap").httpStatus, 401);
    EXPECT_EQ(get("/api/v1/user/bootstrap", "Bearer forged").httpStatus, 401);
}

TEST_F(DevstackUsersTest, BootstrapCarriesTheWholePayload) {
    const auto answer = get("/api/v1/user/bootstrap", loginDemo());
    ASSERT_EQ(answer.httpStatus, 200) << answer.rawBody;
    // A reference into `answer`, as are `info` and `config` below, so `answer` has to stay alive
    // for the whole test.
    const json& p = answer.decrypted["data"];

    const json& info = p["info"];
    EXPECT_EQ(info["email"], demoCredentials()["email"]);
    EXPECT_EQ(info["plan_id"], 2);
    EXPECT_GT(info["expired_at"].get<long long>(), nowSec());
    EXPECT_TRUE(info["created_at"].is_number_integer());
    EXPECT_TRUE(info["balance"].is_number());
    EXPECT_EQ(info["banned"], false);

    EXPECT_TRUE(p["invite"]["stat"].is_array());
    ASSERT_FALSE(p["invite"]["codes"].empty());
    EXPECT_TRUE(p["invite"]["codes"][0]["code"].is_string());
    EXPECT_FALSE(p["notice"].value("content", "").empty());

    ASSERT_FALSE(p["plans"].empty());
    // Plan 2 is the plan the demo account holds according to plan_id above, so the list has to
    // include it.
    bool hasPlan2 = false;
    for (const auto& plan : p["plans"]) {
        // contains is also true for a null value: a plan may leave a price unset but must not drop
        // the key.
        for (const char* price : {"month_price", "year_price", "two_year_price", "three_year_price"})
            EXPECT_TRUE(plan.contains(price)) << price;
        hasPlan2 = hasPlan2 || plan["id"] == 2;
    }
    EXPECT_TRUE(hasPlan2);
    // Prices are in hundredths, so 24000 is the 240.00 that the checkout page shows in the order
    // test.
    EXPECT_EQ(p["plans"][1]["year_price"], 24000);
    ASSERT_FALSE(p["payment_methods"].empty());
    EXPECT_TRUE(p["payment_methods"][0]["id"].is_number_integer());

    EXPECT_EQ(p["subscribe"]["type"], "sing-box");
    const json& config = p["subscribe"]["data"];
    EXPECT_EQ(config["inbounds"][0]["type"], "mixed");
    EXPECT_EQ(config["inbounds"][0]["listen"], "127.0.0.1");

    std::set<std::string> nodeTags;
    std::set<int> cdnPorts;
    // Each flag holds the verdict on the last outbound of its type. A type that does not occur
    // leaves its flag false and fails the check after the loop.
    bool selector = false, urltest = false, dnsSkip = false;
    for (const auto& o : config["outbounds"]) {
        const std::string type = o["type"];
        if (type == "selector")
            selector = o["tag"] == "节点选择";
        else if (type == "urltest")
            urltest = o["tag"] == "自动选择";
        else if (type == "dns")
            dnsSkip = o.value("server", "") == "2.2.2.2";
        else if (type == "socks" || type == "http") {
            // Only relay nodes are collected. Selector, urltest and dns outbounds are handled
            // above and must not be in the comparison with the server list.
            nodeTags.insert(o["tag"]);
            // The nodes with this server address are the CDN-fronted ones. The address does not
            // tell which host is meant, so the node has to carry a name too.
            if (o["server"] == "2.2.2.2") {
                cdnPorts.insert(o["server_port"].get<int>());
                // With TLS the name is in server_name. Without it the name is the first value of
                // the Host header in the transport settings.
                const bool named = o.contains("tls") ? o["tls"]["server_name"].is_string()
                                                     : o["transport"]["headers"]["Host"][0].is_string();
                EXPECT_TRUE(named) << o.dump();
            } else {
                // The other nodes must point at a loopback address, that is, one that starts with
                // "127.".
                EXPECT_EQ(o["server"].get<std::string>().rfind("127.", 0), 0u) << o.dump();
            }
        }
    }
    EXPECT_TRUE(selector);
    EXPECT_TRUE(urltest);
    EXPECT_TRUE(dnsSkip);
    // The three ports are those the edge tests use: 8443 and 2053 with TLS, 8080 without. Nodes
    // that share a port count once in the set.
    EXPECT_EQ(cdnPorts, (std::set<int>{8443, 2053, 8080}));

    std::set<std::string> serverNames;
    for (const auto& s : p["servers"]) {
        serverNames.insert(s["name"]);
        EXPECT_TRUE(s["tags"][0].is_string());
        EXPECT_TRUE(s["id"].is_number_integer());
    }
    // The server list and the outbounds belong together by name, so a node present on one side
    // only fails here. The order does not matter.
    EXPECT_EQ(serverNames, nodeTags);

    std::set<std::string> ruleFiles;
    for (const auto& r : config["route"]["rule_set"])
        ruleFiles.insert(r["path"]);
    // The sets must be equal, so an additional rule file fails just as a lost one does.
    EXPECT_EQ(ruleFiles,
              (std::set<std::string>{"files/rules/geosite-private.srs", "files/rules/geosite-cn.srs",
                                     "files/rules/geosite-geolocation-cn.srs",
                                     "files/rules/geosite-geolocation-!cn.srs", "files/rules/geoip-cn.srs"}));
}

TEST_F(DevstackUsersTest, RegisterWithInviteCodeThenLogin) {
    const std::string demoAuth = loginDemo();
    // `auto` copies the JSON out of the temporary answer. A reference would dangle after this
    // statement.
    const auto before = get("/api/v1/user/bootstrap", demoAuth).decrypted["data"]["invite"];
    const std::string code = before["codes"][0]["code"];

    const auto registered =
        post("/short/register",
             {{"email", "friend@solvane.test"}, {"password", "friendly-pass"}, {"invite_code", code}});
    ASSERT_EQ(registered.httpStatus, 200) << registered.rawBody;
    // Registration already returns a session, so the new account can be used without a login.
    const std::string auth = registered.decrypted["data"].value("auth_data", "");
    EXPECT_EQ(get("/ck", auth).decrypted["data"]["is_login"], true);

    const auto login =
        post("/short/login", {{"email", "friend@solvane.test"}, {"password", "friendly-pass"}});
    EXPECT_EQ(login.httpStatus, 200);
    EXPECT_NE(login.decrypted["data"].value("auth_data", ""), auth) << "every login opens its own session";

    const auto after = get("/api/v1/user/bootstrap", demoAuth).decrypted["data"]["invite"];
    // The first entry of `stat` counts the invited accounts. It is compared with the earlier
    // reading, because the devstack keeps its state between tests.
    EXPECT_EQ(after["stat"][0].get<int>(), before["stat"][0].get<int>() + 1);

    // A GET on this path adds one invite code, which the next bootstrap must list.
    ASSERT_EQ(get("/api/v1/user/invite/save", demoAuth).httpStatus, 200);
    EXPECT_EQ(get("/api/v1/user/bootstrap", demoAuth).decrypted["data"]["invite"]["codes"].size(),
              before["codes"].size() + 1);
}

TEST_F(DevstackUsersTest, OrderCheckoutAndPaymentExtendThePlan) {
    const std::string auth = loginDemo();
    // Read before the order is placed, since the payment is checked as a difference and not as a
    // fixed date.
    const long long expiredBefore =
        get("/api/v1/user/bootstrap", auth).decrypted["data"]["info"]["expired_at"];

    // An unknown period is turned down with 422 before a valid order is placed.
    EXPECT_EQ(post("/api/v1/user/order/save", {{"plan_id", 2}, {"period", "decade_price"}}, auth).httpStatus,
              422);
    const auto order = post("/api/v1/user/order/save", {{"plan_id", 2}, {"period", "year_price"}}, auth);
    ASSERT_EQ(order.httpStatus, 200) << order.rawBody;
    // For this path `data` is the trade number itself, not an object.
    const std::string tradeNo = order.decrypted["data"];
    ASSERT_FALSE(tradeNo.empty());

    // The unknown payment method must leave the order open, because the next call checks out the
    // same trade number with method 1.
    EXPECT_EQ(
        post("/api/v1/user/order/checkoutpost", {{"trade_no", tradeNo}, {"method", 99}}, auth).httpStatus,
        422);
    const auto checkout =
        post("/api/v1/user/order/checkoutpost", {{"trade_no", tradeNo}, {"method", 1}}, auth);
    ASSERT_EQ(checkout.httpStatus, 200) << checkout.rawBody;
    const std::string link = checkout.decrypted["data"];

    // The payment page is opened with plain curl, so the link has to work without the client's
    // signing.
    const auto pageResult =
        runTool(QStringLiteral("curl"), {QStringLiteral("-sS"), QString::fromStdString(link)});
    ASSERT_EQ(pageResult.exitCode, 0) << pageResult.err;
    EXPECT_NE(pageResult.out.find(tradeNo), std::string::npos);
    EXPECT_NE(pageResult.out.find("240.00"), std::string::npos) << pageResult.out;

    const std::string payUrl = link.substr(0, link.find("/checkout")) + "/checkout/pay";
    // --data makes this a form POST. -w appends the status to the page in `out`, so the text is
    // searched for and not compared as a whole.
    const auto paid = runTool(QStringLiteral("curl"),
                              {QStringLiteral("-sS"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                               QStringLiteral("--data"), QString::fromStdString("trade_no=" + tradeNo),
                               QString::fromStdString(payUrl)});
    EXPECT_NE(paid.out.find("已支付"), std::string::npos) << paid.out;
    const auto again =
        runTool(QStringLiteral("curl"),
                {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                 QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("--data"),
                 QString::fromStdString("trade_no=" + tradeNo), QString::fromStdString(payUrl)});
    EXPECT_EQ(again.out, "409") << "an order is paid once";

    const long long expiredAfter =
        get("/api/v1/user/bootstrap", auth).decrypted["data"]["info"]["expired_at"];
    // One year is 365 * 86400 = 31536000 seconds, counted from the old expiry and not from today.
    // The second, rejected payment must not add another year.
    EXPECT_EQ(expiredAfter, expiredBefore + 365LL * 86400);
}

TEST_F(DevstackUsersTest, DisplaySwitchesChangeTheNoticeFormAndTheAnnouncedVersion) {
    const std::string auth = loginDemo();
    const std::string adminUrl = devstack_->profileValue("devstack/admin_url");
    auto admin = [&](const std::string& pathAndQuery) {
        return runTool(QStringLiteral("curl"),
                       {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"),
                        QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                        QStringLiteral("%{http_code}"), QString::fromStdString(adminUrl + pathAndQuery)})
            .out;
    };
    // Taken before the switches change, to show the default form, with the notice text directly
    // under "content".
    const json plain = get("/api/v1/user/bootstrap", auth).decrypted["data"];
    EXPECT_FALSE(plain["notice"].value("content", "").empty());
    // 12.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(plain["invite"]["stat"][3], 12.5);
    EXPECT_EQ(plain["payment_methods"].size(), 4u);

    ASSERT_EQ(admin("/display?notice=list&android_version=9.9.9"), "200");
    const json listed = get("/api/v1/user/bootstrap", auth).decrypted["data"]["notice"];
    // In list form the notices are an array under "data", so the text moves from notice.content to
    // notice.data[0].content.
    ASSERT_TRUE(listed["data"].is_array());
    EXPECT_FALSE(listed["data"][0].value("content", "").empty());
    EXPECT_EQ(get("/getdns").decrypted["data"]["o"]["version"]["android"], "9.9.9");
    EXPECT_EQ(admin("/display?notice=poster"), "400");

    // This fixture has no TearDown, so the test has to undo its own display switches. The two
    // checks after it show that the defaults are back.
    ASSERT_EQ(admin("/reset"), "200");
    EXPECT_TRUE(get("/api/v1/user/bootstrap", auth).decrypted["data"]["notice"].contains("content"));
    EXPECT_EQ(get("/getdns").decrypted["data"]["o"]["version"]["android"], "1.0.2");
}

TEST_F(DevstackUsersTest, BannedAccountAnswersAnIntegerStatusWithAMessage) {
    // Uses an account of its own, so the ban cannot touch the demo account that other tests log in
    // with.
    ASSERT_EQ(
        post("/short/register", {{"email", "banned@solvane.test"}, {"password", "banned-pass"}}).httpStatus,
        200);
    const std::string adminUrl = devstack_->profileValue("devstack/admin_url");
    auto adminPost = [&](const std::string& pathAndQuery) {
        return runTool(QStringLiteral("curl"),
                       {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"),
                        QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                        QStringLiteral("%{http_code}"), QString::fromStdString(adminUrl + pathAndQuery)})
            .out;
    };
    // Sets two values in one post. The balance is checked only at the end, after the ban is
    // lifted.
    ASSERT_EQ(adminPost("/accounts/banned@solvane.test?banned=1&balance=1234"), "200");
    EXPECT_EQ(adminPost("/accounts/nobody@solvane.test?banned=1"), "404");
    EXPECT_EQ(adminPost("/accounts/banned@solvane.test?banned=maybe"), "400");

    const auto login = post("/short/login", {{"email", "banned@solvane.test"}, {"password", "banned-pass"}});
    ASSERT_EQ(login.httpStatus, 200);
    const json& payload = login.decrypted["data"];
    // A banned login is HTTP 200 with an integer 403 inside the sealed payload. A caller has to
    // look at this inner status, and there is no auth_data to go on with.
    EXPECT_EQ(payload["status"], 403);
    EXPECT_TRUE(payload["data"]["message"].is_string());
    EXPECT_FALSE(payload.contains("auth_data"));

    // Names only the ban, so the balance of 1234 must survive the change.
    ASSERT_EQ(adminPost("/accounts/banned@solvane.test?banned=0"), "200");
    const auto again = post("/short/login", {{"email", "banned@solvane.test"}, {"password", "banned-pass"}});
    const std::string auth = again.decrypted["data"].value("auth_data", "");
    ASSERT_FALSE(auth.empty());
    EXPECT_EQ(get("/api/v1/user/bootstrap", auth).decrypted["data"]["info"]["balance"], 1234);
}

TEST_F(DevstackUsersTest, RelayNodesCarryTrafficToLoopbackOnly) {
    struct Case {
        const char* name;
        QStringList proxyArgs;
        const char* url;
        bool works;
    };
    // The cases keep pointers into this string, so it must outlive them and stay unchanged.
    const std::string delayUrl = devstack_->profileValue("delay_test_url");
    // With socks5 curl resolves the name itself and sends an address, while socks5h passes the
    // name on, so that case tests how the relay treats names. The HTTP cases use -p so that a
    // refusal fails the CONNECT and gives a non-zero exit; a plain proxied request could return an
    // error page with exit code 0.
    const Case cases[] = {
        {"socks5 relay",
         {QStringLiteral("-x"), QStringLiteral("socks5://127.0.0.31:1080")},
         delayUrl.c_str(),
         true},
        {"socks5 relay refuses outside names",
         {QStringLiteral("-x"), QStringLiteral("socks5h://127.0.0.31:1080")},
         "http://solvane.invalid/",
         false},
        {"http connect relay",
         {QStringLiteral("-p"), QStringLiteral("-x"), QStringLiteral("http://127.0.0.32:3128")},
         delayUrl.c_str(),
         true},
        {"socks5 relay refuses outside",
         {QStringLiteral("-x"), QStringLiteral("socks5://127.0.0.31:1080")},
         "http://10.255.255.1/",
         false},
        {"http relay refuses outside",
         {QStringLiteral("-p"), QStringLiteral("-x"), QStringLiteral("http://127.0.0.32:3128")},
         "http://10.255.255.1/",
         false},
    };
    for (const auto& c : cases) {
        const auto result =
            runTool(QStringLiteral("curl"),
                    QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                QStringLiteral("%{http_code}")} +
                        c.proxyArgs + QStringList{QString::fromLatin1(c.url)});
        // A working relay is proved by the target's 204. For a refusal it is enough that curl
        // fails, whatever the code, since SOCKS and HTTP relays report it differently.
        if (c.works)
            EXPECT_EQ(result.out, "204") << c.name << ": " << result.err;
        else
            EXPECT_NE(result.exitCode, 0) << c.name;
    }
}

} // namespace
} // namespace solvane::test
