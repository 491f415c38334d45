#pragma once

// Wires the devstack together: state folder, keys and certificates, the account service and its
// listeners, and the client profile.

#include "devstack/account_service.h"
#include "devstack/asio.h"
#include "devstack/devstack_options.h"
#include "devstack/devstack_secrets.h"
#include "devstack/https_listener.h"
#include "devstack/key_material.h"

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
    DevstackOptions options_;
    asio::io_context io_;
    DevstackSecrets secrets_;
    std::unique_ptr<KeyMaterial> keys_;
    std::unique_ptr<AccountService> service_;
    std::vector<std::unique_ptr<HttpsListener>> listeners_;
    std::string defaultPin_;
};

} // namespace solvane::devstack
