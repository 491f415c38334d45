#pragma once

// The account endpoints of the service: registration, login, login check, the bootstrap payload, invite
// codes and orders. Failures answer the shapes the client handles:
//   - malformed input: HTTP 422 {"message", "errors": {field: [text]}} (plain JSON);
//   - wrong e-mail or password: HTTP 401 {"status": 401, "data": {"message"}};
//   - e-mail taken, unknown invite code: HTTP 200 sealed, payload {"message", "errors"};
//   - banned account: HTTP 200 sealed, payload {"status": 403, "data": {"message"}};
//   - no or unknown session: HTTP 401 ("/ck" answers {"is_login": false} instead).

#include "devstack/account_service.h"
#include "devstack/account_store.h"
#include "devstack/devstack_options.h"

namespace solvane::devstack {

class UserEndpoints {
public:
    UserEndpoints(const DevstackOptions& options, AccountStore& store);
    void install(AccountService& service);

    // The plan list with its four prices in fen (null for a period a plan does not offer).
    static nlohmann::ordered_json plans();
    static nlohmann::ordered_json paymentMethods();
    std::string checkoutUrl(const std::string& tradeNo, int method) const;
    // How the bootstrap's "notice" reads: "content" (the notice itself) or "list" (a "data" list).
    void setNoticeForm(const std::string& form);
    const std::string& noticeForm() const { return noticeForm_; }
    // Whether a registration answers with a session ("auth_data") or only registers the account.
    void setRegisterLogsIn(bool logsIn) { registerLogsIn_ = logsIn; }
    bool registerLogsIn() const { return registerLogsIn_; }

private:
    ServiceReply registerUser(const AccountService::Context& c);
    ServiceReply login(const AccountService::Context& c);
    ServiceReply checkLogin(const AccountService::Context& c);
    ServiceReply bootstrap(const AccountService::Context& c);
    ServiceReply saveInvite(const AccountService::Context& c);
    ServiceReply saveOrder(const AccountService::Context& c);
    ServiceReply checkout(const AccountService::Context& c);

    nlohmann::ordered_json notice(long long nowSec) const;

    const DevstackOptions& options_;
    std::string noticeForm_ = "content";
    bool registerLogsIn_ = true;
    AccountStore& store_;
};

} // namespace solvane::devstack
