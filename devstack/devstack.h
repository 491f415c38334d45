#pragma once

// Wires the devstack together: state folder, keys and certificates, the account service and its
// listeners, and the client profile.

#include "devstack/account_service.h"
#include "devstack/account_store.h"
#include "devstack/admin_endpoint.h"
#include "devstack/asio.h"
#include "devstack/chat_server.h"
#include "devstack/chat_service.h"
#include "devstack/chat_store.h"
#include "devstack/devstack_options.h"
#include "devstack/devstack_secrets.h"
#include "devstack/doh_service.h"
#include "devstack/edge_server.h"
#include "devstack/https_listener.h"
#include "devstack/key_material.h"
#include "devstack/plain_dns_server.h"
#include "devstack/plain_http_server.h"
#include "devstack/relay_server.h"
#include "devstack/user_endpoints.h"
#include "devstack/web_pages.h"

#include <memory>
#include <string>
#include <vector>

namespace solvane::devstack {

class Devstack {
public:
    explicit Devstack(DevstackOptions options);
    ~Devstack();

    // Creates or loads the state, binds every listener and writes the profile; throws on failure.
    void start();
    // Runs until SIGINT or SIGTERM.
    void run();
    std::string readyLine() const;

    // Finds an account-service listener by IP; null when there is none.
    HttpsListener* listener(const std::string& ip);

private:
    void seedDemoAccount();
    // One access log line (never a query, header or body: they may carry secrets).
    void logRequest(const std::string& where, const HttpRequest& request, int status) const;
    AdminEndpoint::Hooks adminHooks();
    std::string stateJson() const;
    nlohmann::ordered_json displayJson() const;

    DevstackOptions options_;
    asio::io_context io_;
    DevstackSecrets secrets_;
    std::unique_ptr<KeyMaterial> keys_;
    std::unique_ptr<AccountStore> store_;
    std::unique_ptr<AccountService> service_;
    std::unique_ptr<UserEndpoints> users_;
    std::unique_ptr<WebPages> web_;
    std::unique_ptr<PlainHttpServer> webServer_;
    std::vector<std::unique_ptr<RelayServer>> relays_;
    std::unique_ptr<DohService> doh_;
    std::unique_ptr<HttpsListener> dohListener_;
    std::unique_ptr<PlainDnsServer> plainDns_;
    std::unique_ptr<EdgeServer> edges_;
    std::unique_ptr<ChatStore> chatStore_;
    std::unique_ptr<ChatService> chatService_;
    std::unique_ptr<ChatServer> chatServer_;
    std::unique_ptr<AdminEndpoint> admin_;
    std::unique_ptr<PlainHttpServer> adminServer_;
    std::vector<std::unique_ptr<HttpsListener>> listeners_;
    std::string defaultPin_;
    std::string demoEmail_ = "demo@solvane.test";
};

} // namespace solvane::devstack
