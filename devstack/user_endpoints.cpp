/*
 * Answers the account requests by checking the input, asking the AccountStore and shaping the
 * result as a ServiceReply. install() binds each route to a handler, and the handlers for
 * signed-in users first turn the authorization header into a user. An order passes through two of
 * them: saveOrder prices it from plans(), then checkout records a payment method and returns the
 * address of the payment page. The bootstrap answer gathers the user, the notice, the plans and
 * both subscription documents in one payload. The only state kept here is the two switches for the
 * notice form and for sessions after registration.
 */
#include "devstack/user_endpoints.h"

#include "devstack/subscription_config.h"

#include <stdexcept>

namespace solvane::devstack {
namespace {

using json = nlohmann::ordered_json;

// The same text serves as the overall message and as the single entry under the field, so a client
// can show either one.
ServiceReply invalid(const std::string& field, const std::string& message) {
    return {422, json{{"message", message}, {"errors", {{field, json::array({message})}}}}};
}

bool plausibleEmail(const std::string& email) {
    const auto at = email.find('@');
    return email.size() <= 254 && at != std::string::npos && at > 0 &&
           email.find('.', at) != std::string::npos && email.find(' ') == std::string::npos &&
           email.back() != '.';
}

// Parsing runs with exceptions off, so broken JSON yields a discarded value. That and any
// non-object become null, on which find() returns end(), so the handlers treat a bad body like one
// with missing fields.
json bodyObject(const HttpRequest& request) {
    auto body = json::parse(request.body, nullptr, false);
    return body.is_object() ? body : json();
}

// A missing member and one of another type both come back as an empty string, which leaves the
// callers a single case to reject.
std::string textMember(const json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Shared by login and bootstrap; checkLogin reports a ban through ServiceReply::error instead.
ServiceReply banned() {
    return ServiceReply::ok(json{{"status", 403}, {"data", {{"message", "该账户已被封禁"}}}});
}

} // namespace

// Both arguments are kept by reference and must outlive this object.
UserEndpoints::UserEndpoints(const DevstackOptions& options, AccountStore& store)
    : options_(options), store_(store) {}

// The service's "two_year_price" and "three_year_price" fields carry the day and week prices (in fen).
json UserEndpoints::plans() {
    return json::array({{{"id", 1},
                         {"name", "体验套餐"},
                         {"month_price", 1000},
                         {"year_price", 9900},
                         {"two_year_price", 100},
                         {"three_year_price", 500}},
                        {{"id", 2},
                         {"name", "标准套餐"},
                         {"month_price", 2500},
                         {"year_price", 24000},
                         {"two_year_price", 150},
                         {"three_year_price", 690}}});
}

// checkout() accepts exactly the ids listed here, so a new method becomes payable by being added
// to this list.
json UserEndpoints::paymentMethods() {
    return json::array({{{"id", 1}, {"name", "支付宝"}},
                        {{"id", 2}, {"name", "微信支付"}},
                        {{"id", 3}, {"name", "USDT"}},
                        {{"id", 4}, {"name", "银联"}}});
}

std::string UserEndpoints::checkoutUrl(const std::string& tradeNo, int method) const {
    return options_.webBaseUrl() + "/checkout?trade_no=" + tradeNo + "&method=" + std::to_string(method);
}

// The notice as plain "content", or (form "list") as a "data" list of notices.
json UserEndpoints::notice(long long nowSec) const {
    const json plain{{"title", "欢迎使用 Solvane"},
                     {"content", "这是本地开发环境的公告：所有节点都运行在本机回环地址上。"},
                     {"created_at", nowSec - 3600}};
    // In list form the maintenance notice, ten minutes old, comes before the plain one, which is
    // an hour old, so the newest is first.
    if (noticeForm_ != "list")
        return plain;
    return json{{"data", json::array({{{"title", "维护通知"},
                                       {"content", "本周六 02:00-04:00 进行线路维护，期间可能短暂断线。"},
                                       {"created_at", nowSec - 600}},
                                      plain})}};
}

void UserEndpoints::setNoticeForm(const std::string& form) {
    // Checking here lets notice() test for "list" alone and treat what remains as the plain form.
    // A rejected value leaves the current form unchanged.
    if (form != "list" && form != "content")
        throw std::invalid_argument("notice form must be list or content");
    noticeForm_ = form;
}

// The handlers capture this object, so it has to live as long as the service can still call its
// routes.
void UserEndpoints::install(AccountService& service) {
    service.addRoute("POST", "/short/register", [this](const auto& c) { return registerUser(c); });
    service.addRoute("POST", "/short/login", [this](const auto& c) { return login(c); });
    service.addRoute("GET", "/ck", [this](const auto& c) { return checkLogin(c); });
    service.addRoute("GET", "/api/v1/user/bootstrap", [this](const auto& c) { return bootstrap(c); });
    service.addRoute("GET", "/api/v1/user/invite/save", [this](const auto& c) { return saveInvite(c); });
    service.addRoute("POST", "/api/v1/user/order/save", [this](const auto& c) { return saveOrder(c); });
    service.addRoute("POST", "/api/v1/user/order/checkoutpost",
                     [this](const auto& c) { return checkout(c); });
}

ServiceReply UserEndpoints::registerUser(const AccountService::Context& c) {
    const json body = bodyObject(c.request);
    const std::string email = textMember(body, "email");
    const std::string password = textMember(body, "password");
    const std::string inviteCode = textMember(body, "invite_code");
    if (!plausibleEmail(email))
        return invalid("email", "邮箱格式不正确");
    // The length is counted in bytes, not characters: three Chinese characters of three UTF-8
    // bytes each make 9 and pass.
    if (password.size() < 8)
        return invalid("password", "密码长度至少 8 位");
    std::optional<long long> inviter;
    // An invite code is optional, but one that is given must resolve. This happens before
    // createUser so that a bad code does not leave an account behind.
    if (!inviteCode.empty()) {
        inviter = store_.inviterOf(inviteCode);
        if (!inviter)
            return ServiceReply::ok(
                json{{"message", "邀请码无效"},
                     {"errors", {{"invite_code", json::array({"邀请码不存在或已失效"})}}}});
    }
    // The last argument lies 86400 seconds, one day, after the service's own clock. An empty
    // result is answered as an e-mail address already taken.
    const auto user = store_.createUser(email, password, inviter, 1, c.serverNowSec + 86400);
    if (!user)
        return ServiceReply::ok(
            json{{"message", "该邮箱已被注册"}, {"errors", {{"email", json::array({"该邮箱已被注册"})}}}});
    // Without the automatic login no session is opened, and the answer carries the subscribe token
    // alone.
    if (!registerLogsIn_)
        return ServiceReply::ok(json{{"token", user->subscribeToken}});
    return ServiceReply::ok(
        json{{"auth_data", store_.openSession(user->id)}, {"token", user->subscribeToken}});
}

ServiceReply UserEndpoints::login(const AccountService::Context& c) {
    const json body = bodyObject(c.request);
    const std::string email = textMember(body, "email");
    const std::string password = textMember(body, "password");
    if (!plausibleEmail(email))
        return invalid("email", "邮箱格式不正确");
    if (password.empty())
        return invalid("password", "请输入密码");
    // An unknown address and a wrong password get the same answer, so the reply does not tell
    // which addresses are registered. The ban is looked at only after the password matched and
    // before a session is opened.
    const auto user = store_.authenticate(email, password);
    if (!user)
        return ServiceReply::error(401, "邮箱或密码错误");
    if (user->banned)
        return banned();
    return ServiceReply::ok(
        json{{"auth_data", store_.openSession(user->id)}, {"token", user->subscribeToken}});
}

ServiceReply UserEndpoints::checkLogin(const AccountService::Context& c) {
    const auto user = store_.userForSession(c.request.header("authorization"));
    // Having no session is a normal result of this query, not an error, unlike in the other
    // handlers that need a user.
    if (!user)
        return ServiceReply::ok(json{{"is_login", false}});
    if (user->banned)
        return ServiceReply::error(403, "该账户已被封禁");
    return ServiceReply::ok(json{{"is_login", true}, {"token", user->subscribeToken}});
}

ServiceReply UserEndpoints::bootstrap(const AccountService::Context& c) {
    const auto user = store_.userForSession(c.request.header("authorization"));
    if (!user)
        return ServiceReply::error(401, "未登录或登录已过期");
    if (user->banned)
        return banned();
    json codes = json::array();
    for (const auto& code : store_.inviteCodes(user->id))
        codes.push_back({{"code", code}, {"status", 0}});
    // This is the path WebPages answers with an empty 204. It becomes the test address of the
    // automatic group in the configuration.
    const std::string delayUrl = options_.webBaseUrl() + "/generate_204";
    // The notice and the server list take the same serverNowSec, so the times in one payload agree
    // with each other.
    json payload{
        {"info",
         {{"email", user->email},
          {"plan_id", user->planId},
          {"expired_at", user->expiredAt},
          {"created_at", user->createdAt},
          {"balance", user->balance},
          {"banned", user->banned},
          {"uuid", user->subscribeToken}}},
        {"invite",
         {{"stat", json::array({store_.invitedCount(user->id), 0, 250, 12.5, 0})}, {"codes", codes}}},
        {"notice", notice(c.serverNowSec)},
        {"servers", subscriptionServers(options_, c.serverNowSec)},
        {"plans", plans()},
        {"subscribe", {{"type", "sing-box"}, {"data", subscriptionConfig(options_, delayUrl)}}},
        {"payment_methods", paymentMethods()}};
    return ServiceReply::ok(std::move(payload));
}

ServiceReply UserEndpoints::saveInvite(const AccountService::Context& c) {
    const auto user = store_.userForSession(c.request.header("authorization"));
    if (!user)
        return ServiceReply::error(401, "未登录或登录已过期");
    // Each call creates another code although the route is a GET. The answer is just true; codes
    // are read through bootstrap.
    store_.createInviteCode(user->id);
    return ServiceReply::ok(true);
}

ServiceReply UserEndpoints::saveOrder(const AccountService::Context& c) {
    const auto user = store_.userForSession(c.request.header("authorization"));
    if (!user)
        return ServiceReply::error(401, "未登录或登录已过期");
    const json body = bodyObject(c.request);
    const auto planId = body.find("plan_id");
    const std::string period = textMember(body, "period");
    if (planId == body.end() || !planId->is_number_integer())
        return invalid("plan_id", "请选择套餐");
    for (const auto& plan : plans()) {
        if (plan["id"] != *planId)
            continue;
        // The period doubles as the name of the price field, so it is checked with periodDays()
        // before it is used as a key. Plan 2 with "month_price" is then charged 2500 fen, taken
        // from the plan list and never from the request.
        if (periodDays(period) == 0 || !plan[period].is_number_integer())
            return invalid("period", "该套餐不支持此周期");
        return ServiceReply::dataOnly(
            store_.createOrder(user->id, planId->get<int>(), period, plan[period].get<long long>()));
    }
    return invalid("plan_id", "套餐不存在");
}

ServiceReply UserEndpoints::checkout(const AccountService::Context& c) {
    const auto user = store_.userForSession(c.request.header("authorization"));
    if (!user)
        return ServiceReply::error(401, "未登录或登录已过期");
    const json body = bodyObject(c.request);
    const std::string tradeNo = textMember(body, "trade_no");
    const auto method = body.find("method");
    const auto order = store_.order(tradeNo);
    // Another user's order is answered like a missing one, so a trade number reveals nothing about
    // orders of other accounts.
    if (!order || order->userId != user->id)
        return invalid("trade_no", "订单不存在");
    if (order->status != 0)
        return invalid("trade_no", "订单已支付");
    // The end() test must come before the dereference, since the method may be missing. Matching a
    // listed id also ensures that the value is numeric by the time get<int>() runs below.
    bool known = false;
    for (const auto& m : paymentMethods())
        known = known || (method != body.end() && m["id"] == *method);
    if (!known)
        return invalid("method", "支付方式不可用");
    store_.setOrderMethod(tradeNo, method->get<int>());
    return ServiceReply::dataOnly(checkoutUrl(tradeNo, method->get<int>()));
}

} // namespace solvane::devstack
