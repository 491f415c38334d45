#pragma once

// The devstack's small plain-HTTP web site: the delay-test endpoint ("/generate_204"), the official site
// and purchase platform pages the profile links to, and the checkout page an order's payment link opens
// (paying there extends the plan).

#include "devstack/account_store.h"
#include "devstack/http_message.h"

namespace solvane::devstack {

class WebPages {
public:
    explicit WebPages(AccountStore& store);
    HttpResponse handle(const HttpRequest& request);

private:
    HttpResponse checkoutPage(const std::string& tradeNo);
    HttpResponse pay(const HttpRequest& request);

    AccountStore& store_;
};

} // namespace solvane::devstack
