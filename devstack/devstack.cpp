/*
 * Builds the whole local stack inside one object, runs it on a single io_context and shuts it down
 * on a signal. start() goes in dependency order: state folder and secrets, certificates, stores,
 * the services on top of them, the servers around the services, then the sockets, and the client
 * profile last. Requests reach the services through lambdas that capture the Devstack, and most of
 * these also write an access log line. The admin hooks use the same objects to inject faults, edit
 * the demo data and report state. start() has to finish before run() or readyLine() is called, as
 * both use objects that it creates.
 */
#include "devstack/devstack.h"

#include "devstack/profile_writer.h"

#include <iostream>

namespace solvane::devstack {
namespace fs = std::filesystem;

Devstack::Devstack(DevstackOptions options) : options_(std::move(options)) {}

// Members are destroyed in reverse order of declaration: listeners_ goes first, and io_, declared
// ahead of every server, outlives them all. Keep that order when adding a member that uses io_ or
// a service.
Devstack::~Devstack() = default;

void Devstack::start() {
    fs::create_directories(options_.stateDir);
    // Mode 0700 is set on every start, also on a folder that already existed, and before the
    // secrets, keys and databases are written into it.
    fs::permissions(options_.stateDir, fs::perms::owner_all, fs::perm_options::replace);
    secrets_ = DevstackSecrets::loadOrCreate(options_.stateDir);
    keys_ = std::make_unique<KeyMaterial>(options_.stateDir / "tls");
    keys_->authority();

    // The pinned, fallback and rogue certificates share these names, so the host name does not
    // tell them apart; the key behind the pin does.
    const SubjectNames frontNames{options_.frontHost, {options_.frontHost}, {}};
    // pins and pinnedIdentities grow in step with options_.pinnedIps, so index i means the same
    // listener in each. The listener loop further down relies on this.
    std::vector<PublishedPin> pins;
    std::vector<Identity> pinnedIdentities;
    for (const auto& ip : options_.pinnedIps) {
        pinnedIdentities.push_back(keys_->selfSigned("listener-" + ip, frontNames));
        pins.push_back({ip, options_.frontHost, pinnedIdentities.back().pin()});
    }
    // One identity serves every fallback address. Its pin is not added to pins, which the account
    // service gets; it goes out as the default pin in the profile and the ready line.
    const Identity fallbackIdentity = keys_->selfSigned("default-pin", frontNames);
    defaultPin_ = fallbackIdentity.pin();
    // Signed by the stack's own authority instead of self-signed. Every account listener gets it
    // next to its real identity, while the DoH listener gets none.
    const Identity rogueIdentity = keys_->caSigned("rogue-front", frontNames);

    store_ = std::make_unique<AccountStore>(options_.stateDir / "accounts.sqlite");
    seedDemoAccount();
    service_ = std::make_unique<AccountService>(options_, secrets_.signingKey, secrets_.aesKeySeed, pins);
    users_ = std::make_unique<UserEndpoints>(options_, *store_);
    users_->install(*service_);
    web_ = std::make_unique<WebPages>(*store_);
    webServer_ = std::make_unique<PlainHttpServer>(io_, options_.webIp, options_.webPort,
                                                   [this](const HttpRequest& r) { return web_->handle(r); });
    relays_.push_back(std::make_unique<RelayServer>(io_, RelayServer::Kind::Socks5, options_.socksRelayIp,
                                                    options_.socksRelayPort));
    relays_.push_back(std::make_unique<RelayServer>(io_, RelayServer::Kind::HttpConnect, options_.httpRelayIp,
                                                    options_.httpRelayPort));
    // The returned handler keeps its own copy of ip, because it runs long after the loop variable
    // it was made from is gone. The address only labels the log line; the service sees the request
    // and the listener's faults.
    auto handlerFor = [this](const std::string& ip) {
        return [this, ip](const HttpRequest& r, const ListenerFaults& f) {
            HttpResponse response = service_->handle(r, f);
            logRequest(ip, r, response.status);
            return response;
        };
    };
    for (std::size_t i = 0; i < options_.pinnedIps.size(); ++i)
        listeners_.push_back(std::make_unique<HttpsListener>(
            io_, HttpsListener::Options{options_.pinnedIps[i], options_.apiPort, false}, pinnedIdentities[i],
            rogueIdentity, handlerFor(options_.pinnedIps[i])));
    for (const auto& ip : options_.fallbackIps)
        listeners_.push_back(
            std::make_unique<HttpsListener>(io_, HttpsListener::Options{ip, options_.apiPort, false},
                                            fallbackIdentity, rogueIdentity, handlerFor(ip)));

    doh_ = std::make_unique<DohService>(options_);
    plainDns_ = std::make_unique<PlainDnsServer>(options_);
    dohListener_ = std::make_unique<HttpsListener>(
        io_, HttpsListener::Options{options_.dohIp, 443, true},
        keys_->caSigned("doh", SubjectNames{options_.dohIp, {}, {options_.dohIp}}), std::nullopt,
        [this](const HttpRequest& r, const ListenerFaults&) {
            HttpResponse response = doh_->handle(r);
            logRequest("doh", r, response.status);
            return response;
        });
    std::vector<std::string> edgeIps;
    for (int i = 1; i <= options_.edgeCount; ++i)
        edgeIps.push_back(options_.edgePrefix + std::to_string(i));
    // edgeServerNames must hold at least one name, since front() reads the first as the
    // certificate's subject.
    edges_ = std::make_unique<EdgeServer>(
        io_, edgeIps, options_.edgePorts,
        keys_->caSigned("edge",
                        SubjectNames{options_.edgeServerNames.front(), options_.edgeServerNames, {}}));
    for (const auto& [ip, settings] : options_.edges)
        edges_->apply(ip, parseSettingList(settings));
    chatStore_ = std::make_unique<ChatStore>(options_.stateDir / "chat.sqlite");
    // Service and server need each other. The server takes the service by reference, so the
    // service comes first, and its hooks look up chatServer_ only when called. No hook may fire
    // before chatServer_ is set just below.
    chatService_ = std::make_unique<ChatService>(
        *chatStore_, options_.chatInboxToken, secrets_.bindKeys,
        ChatService::Hooks{
            [this](const std::string& token, const std::string& event, const ChatService::Json& data) {
                chatServer_->broadcast(token, event, data);
            },
            [this](std::optional<long long> count) { chatServer_->dropSockets(count); }});
    // The same service answers on two ports of one address: the first endpoint has a certificate
    // and speaks TLS, the second has none and is plain.
    chatServer_ = std::make_unique<ChatServer>(
        io_,
        std::vector<ChatServer::Endpoint>{
            {options_.chatIp, options_.chatTlsPort,
             keys_->caSigned("chat",
                             SubjectNames{options_.chatHost, {options_.chatHost}, {options_.chatIp}})},
            {options_.chatIp, options_.chatPlainPort, std::nullopt}},
        *chatService_);
    admin_ = std::make_unique<AdminEndpoint>(adminHooks());
    adminServer_ = std::make_unique<PlainHttpServer>(io_, options_.adminIp, options_.adminPort,
                                                     [this](const HttpRequest& r) {
                                                         HttpResponse response = admin_->handle(r);
                                                         logRequest("admin", r, response.status);
                                                         return response;
                                                     });

    // Runs after listeners_ is filled and before any listener starts, so the first connection
    // already meets the faults. An address without an account listener ends start() with an
    // exception.
    for (const auto& [ip, settings] : options_.faults) {
        HttpsListener* l = listener(ip);
        if (l == nullptr)
            throw std::invalid_argument("--fault names no listener: " + ip);
        l->applyFaults(parseSettingList(settings));
    }
    // Sockets open only now, when every object a handler may reach exists.
    for (auto& l : listeners_)
        l->start();
    webServer_->start();
    dohListener_->start();
    edges_->start();
    adminServer_->start();
    chatServer_->start();
    for (auto& r : relays_)
        r->start();
    // Plain DNS is the one optional server: start() returns the reason as text, empty on success,
    // and the stack carries on without it. The state and the ready line then show "off".
    if (const std::string why = plainDns_->start(); !why.empty())
        std::cerr << "[devstack] plain DNS off: " << why << std::endl;

    // Comes last, so a start that throws earlier does not write a profile for a stack that is not
    // up.
    writeProfile(options_, secrets_, {defaultPin_, keys_->authority().certFile});
}

// Searches the pinned and fallback listeners only, not the DoH one. The pointer stays owned by
// listeners_; callers must not delete it.
HttpsListener* Devstack::listener(const std::string& ip) {
    for (auto& l : listeners_)
        if (l->options().ip == ip)
            return l.get();
    return nullptr;
}

// The demo account: an unexpired plan and an invite code; its password is random, kept only in
// demo-account.json (mode 0600) in the state folder.
void Devstack::seedDemoAccount() {
    const fs::path file = options_.stateDir / "demo-account.json";
    // Both halves are needed. An account without its file gets a new password, since the file is
    // the only place to read the old one; a file without its account is overwritten along with a
    // new account.
    if (store_->findByEmail(demoEmail_) && fs::exists(file))
        return;
    const std::string password = randomAlphanumeric(16);
    const long long now = unixMillisNow() / 1000;
    auto user = store_->findByEmail(demoEmail_);
    // An existing account keeps its id, plan and invite codes; only the password is replaced.
    if (user)
        store_->setPassword(user->id, password);
    else {
        // The expiry is in Unix seconds, 30 days (2592000 s) ahead: a start at 1700000000 gives
        // 1702592000.
        user = store_->createUser(demoEmail_, password, std::nullopt, 2, now + 30LL * 86400);
        store_->createInviteCode(user->id);
    }
    // Written after the store. If this fails, the next start finds no file and sets a fresh
    // password.
    writePrivateFile(file, nlohmann::json{{"email", demoEmail_}, {"password", password}}.dump(2) + "\n");
}

void Devstack::logRequest(const std::string& where, const HttpRequest& request, int status) const {
    // std::endl flushes each line, so a process reading the output through a pipe sees it at once.
    if (!options_.quiet)
        std::cout << "[devstack] " << where << " " << request.method << " " << request.path() << " -> "
                  << status << std::endl;
}

// The hooks answer with JSON text and report bad input by throwing: std::out_of_range for an
// unknown listener or account, std::invalid_argument for a bad account or display setting. They
// capture this, so the Devstack must outlive them.
AdminEndpoint::Hooks Devstack::adminHooks() {
    AdminEndpoint::Hooks hooks;
    hooks.setFaults = [this](const std::string& ip, const std::map<std::string, std::string>& settings) {
        HttpsListener* l = listener(ip);
        if (l == nullptr)
            throw std::out_of_range("no account listener at " + ip);
        l->applyFaults(settings);
        // Read back after applying, so the answer shows the listener's resulting faults and not
        // merely the settings sent.
        auto state = nlohmann::ordered_json::parse(l->faults().toJson());
        state["pushes_sent"] = l->pushesSent();
        return state.dump();
    };
    hooks.setEdge = [this](const std::string& ip, const std::map<std::string, std::string>& settings) {
        edges_->apply(ip, settings);
        return edges_->behaviour(ip).toJson();
    };
    hooks.setAccount = [this](const std::string& email, const std::map<std::string, std::string>& settings) {
        const auto user = store_->findByEmail(email);
        if (!user)
            throw std::out_of_range("no account " + email);
        // A setting that is not sent stays empty here, which keeps it distinct from one sent as 0.
        std::optional<bool> banned;
        std::optional<long long> expiredAt;
        std::optional<long long> balance;
        // Everything is parsed before updateAccount() is called, so one bad entry leaves the
        // account unchanged.
        for (const auto& [key, value] : settings) {
            long long number = 0;
            try {
                std::size_t used = 0;
                number = std::stoll(value, &used);
                // std::stoll stops at the first non-digit: "12abc" yields 12 with used at 2, and
                // the size of 5 exposes the rest. An empty value throws inside stoll; both cases
                // end in the same message below.
                if (used != value.size())
                    throw std::invalid_argument(key);
            } catch (const std::exception&) {
                throw std::invalid_argument("account setting " + key + " needs an integer");
            }
            if (key == "banned")
                banned = number != 0;
            else if (key == "expired_at")
                expiredAt = number;
            else if (key == "balance")
                balance = number;
            else
                throw std::invalid_argument("unknown account setting '" + key + "'");
        }
        store_->updateAccount(user->id, banned, expiredAt, balance);
        const auto updated = store_->findById(user->id);
        return nlohmann::ordered_json{{"email", updated->email},
                                      {"banned", updated->banned},
                                      {"expired_at", updated->expiredAt},
                                      {"balance", updated->balance}}
            .dump();
    };
    hooks.setDisplay = [this](const std::map<std::string, std::string>& settings) {
        // Settings take effect one by one in key order, so those before a rejected entry stay
        // applied. An empty android_version, or a register_login other than 0 or 1, falls through
        // to the last branch and is rejected too.
        for (const auto& [key, value] : settings) {
            if (key == "notice")
                users_->setNoticeForm(value);
            else if (key == "android_version" && !value.empty())
                service_->setAnnouncedVersion(value);
            else if (key == "register_login" && (value == "0" || value == "1"))
                users_->setRegisterLogsIn(value == "1");
            else
                throw std::invalid_argument("unknown display setting '" + key + "'");
        }
        return displayJson().dump();
    };
    hooks.setDohMode = [this](const std::string& mode) {
        doh_->setMode(mode);
        return nlohmann::json{{"mode", doh_->mode()}}.dump();
    };
    hooks.setPlainDnsMode = [this](const std::string& mode) {
        plainDns_->setMode(mode);
        // The mode can be set while the server is not running, so both are reported.
        return nlohmann::json{{"mode", plainDns_->mode()}, {"running", plainDns_->running()}}.dump();
    };
    hooks.reset = [this] {
        // Goes through the same applyFaults() as the admin settings. A new listener fault needs
        // its neutral value here to be cleared by a reset. Faults given in the start options are
        // cleared as well and not applied again.
        const std::map<std::string, std::string> clean{{"down", "0"},
                                                       {"status", "0"},
                                                       {"delay_ms", "0"},
                                                       {"http1", "0"},
                                                       {"rogue_cert", "0"},
                                                       {"skew_sec", "0"},
                                                       {"plain", "0"},
                                                       {"plain_path", ""},
                                                       {"no_server_time", "0"},
                                                       {"nested_depth", "0"},
                                                       {"oversize_kb", "0"},
                                                       {"push", "0"},
                                                       {"close_after_answer", "0"},
                                                       {"error_text_kb", "0"},
                                                       {"refuse_streams", "0"},
                                                       {"goaway_unprocessed", "0"}};
        for (auto& l : listeners_)
            l->applyFaults(clean);
        doh_->setMode("normal");
        plainDns_->setMode("normal");
        edges_->reset();
        chatService_->clearFaults();
        users_->setNoticeForm("content");
        users_->setRegisterLogsIn(true);
        service_->setAnnouncedVersion("1.0.2");
        service_->clearHandled();
    };
    hooks.chat = [this](const HttpRequest& request) { return chatService_->admin(request); };
    hooks.state = [this] { return stateJson(); };
    return hooks;
}

// Shared by the setDisplay answer and the state report. register_login is written as 1 or 0, the
// form the setting is accepted in.
nlohmann::ordered_json Devstack::displayJson() const {
    return {{"notice", users_->noticeForm()},
            {"android_version", service_->announcedVersion()},
            {"register_login", users_->registerLogsIn() ? 1 : 0}};
}

std::string Devstack::stateJson() const {
    // Starts as an object so that it prints as {} and not null when empty. The faults arrive as
    // JSON text and are parsed to nest as objects, not as quoted strings.
    nlohmann::ordered_json listeners = nlohmann::ordered_json::object();
    for (const auto& l : listeners_)
        listeners[l->options().ip] = nlohmann::ordered_json::parse(l->faults().toJson());
    return nlohmann::ordered_json{{"listeners", listeners},
                                  {"doh", doh_->mode()},
                                  {"dns", plainDns_->running() ? plainDns_->mode() : "off"},
                                  {"edges", nlohmann::ordered_json::parse(edges_->stateJson())},
                                  {"display", displayJson()},
                                  {"handled", service_->handled()}}
        .dump();
}

void Devstack::run() {
    // Registered before io_.run(), and local to this call: the set lives until run() returns. The
    // handler runs inside io_.run(), like the other work on io_.
    asio::signal_set signals(io_, SIGINT, SIGTERM);
    signals.async_wait([this](const boost::system::error_code&, int) {
        for (auto& l : listeners_)
            l->stop();
        webServer_->stop();
        dohListener_->stop();
        plainDns_->stop();
        edges_->stop();
        adminServer_->stop();
        chatServer_->stop();
        for (auto& r : relays_)
            r->stop();
        // Last, after each server has been told to stop: it makes io_.run() return without waiting
        // for handlers still queued.
        io_.stop();
    });
    io_.run();
}

// One line of key=value fields separated by spaces. It gives the path of the demo credentials, not
// the password, and needs plainDns_ and defaultPin_ from start().
std::string Devstack::readyLine() const {
    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const auto& i : items)
            out += (out.empty() ? "" : ",") + i;
        return out;
    };
    return "solvane-devstack ready front=" + options_.frontHost + " pinned=" + join(options_.pinnedIps) +
           " fallback=" + join(options_.fallbackIps) + " port=" + std::to_string(options_.apiPort) +
           " default_pin=" + defaultPin_ + " doh=" + options_.dohIp +
           " dns=" + (plainDns_->running() ? options_.plainDnsIp : std::string("off")) +
           " edges=" + options_.edgePrefix + "1-" + options_.edgePrefix + std::to_string(options_.edgeCount) +
           " admin=" + options_.adminUrl() + " web=" + options_.webBaseUrl() +
           " chat=" + options_.chatBaseUrl() + "," + options_.chatPlainUrl() +
           " socks=" + options_.socksRelayIp + ":" + std::to_string(options_.socksRelayPort) +
           " http_proxy=" + options_.httpRelayIp + ":" + std::to_string(options_.httpRelayPort) +
           " demo=" + demoEmail_ + " demo_credentials=" + (options_.stateDir / "demo-account.json").string() +
           " profile=" + options_.profilePath.string();
}

} // namespace solvane::devstack
