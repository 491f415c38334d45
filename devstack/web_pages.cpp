/*
 * Serves a few HTML pages and carries an order from its payment link to being paid. handle()
 * chooses by path and method; the checkout page shows the amount and a form, and that form posts
 * the trade number back to pay(). Orders live in the AccountStore alone, so each request looks its
 * order up afresh.
 */
#include "devstack/web_pages.h"

#include <chrono>

namespace solvane::devstack {
namespace {

// Single quotes pass through unchanged, so the result belongs in text or in attributes written
// with double quotes, as in the pages below.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The title is escaped here but the body is inserted as it stands; callers must escape the values
// they put into it.
HttpResponse page(int status, const std::string& title, const std::string& body) {
    return HttpResponse::text(status,
                              "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
                                  escapeHtml(title) + "</title></head><body><h1>" + escapeHtml(title) +
                                  "</h1>" + body + "</body></html>",
                              "text/html; charset=utf-8");
}

// A form body has the syntax of a query string, so it is put behind "/?" and read by the request's
// own query parser. A missing key gives an empty string.
std::string formValue(const std::string& body, const std::string& key) {
    HttpRequest parsed;
    parsed.target = "/?" + body;
    const auto values = parsed.queryParams();
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

} // namespace

WebPages::WebPages(AccountStore& store) : store_(store) {}

HttpResponse WebPages::handle(const HttpRequest& request) {
    const std::string path = request.path();
    // This path is answered for every method; the others need the right one and otherwise end in
    // the 404 below.
    if (path == "/generate_204")
        return {204, {}, {}};
    if (path == "/" && request.method == "GET")
        return page(200, "Solvane VPN", "<p>本地开发环境的官方网站。</p>");
    if (path == "/shop" && request.method == "GET")
        return page(200, "Solvane 商店", "<p>本地开发环境的购买平台。</p>");
    if (path == "/checkout" && request.method == "GET")
        return checkoutPage(request.queryParams()["trade_no"]);
    if (path == "/checkout/pay" && request.method == "POST")
        return pay(request);
    return page(404, "未找到", "");
}

HttpResponse WebPages::checkoutPage(const std::string& tradeNo) {
    const auto order = store_.order(tradeNo);
    if (!order)
        return page(404, "订单不存在", "");
    // The amount is in fen and stays in integers. Printing the last two digits separately keeps
    // zeros: 690 gives "6", "9" and "0", shown as 6.90, and 1005 gives 10.05.
    const std::string amount = std::to_string(order->totalAmount / 100) + "." +
                               std::to_string(order->totalAmount % 100 / 10) +
                               std::to_string(order->totalAmount % 10);
    std::string body = "<p>订单号 <span id=\"trade_no\">" + escapeHtml(order->tradeNo) +
                       "</span></p><p>金额 ¥" + amount + "</p>";
    if (order->status == 0)
        body += "<form method=\"post\" action=\"/checkout/pay\"><input type=\"hidden\" name=\"trade_no\" "
                "value=\"" +
                escapeHtml(order->tradeNo) + "\"><button type=\"submit\">确认支付</button></form>";
    else
        body += "<p id=\"status\">已支付</p>";
    return page(200, "收银台", body);
}

HttpResponse WebPages::pay(const HttpRequest& request) {
    const std::string tradeNo = formValue(request.body, "trade_no");
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The store decides whether the order can be paid; a refusal becomes a 409.
    if (!store_.payOrder(tradeNo, now))
        return page(409, "订单无法支付", "");
    return page(200, "支付成功", "<p id=\"status\">已支付</p>");
}

} // namespace solvane::devstack
