#include "devstack/devstack.h"

#include "devstack/profile_writer.h"

#include <iostream>

namespace solvane::devstack {
namespace fs = std::filesystem;

Devstack::Devstack(DevstackOptions options) : options_(std::move(options)) {}

Devstack::~Devstack() = default;

void Devstack::start() {
    fs::create_directories(options_.stateDir);
    fs::permissions(options_.stateDir, fs::perms::owner_all, fs::perm_options::replace);
    secrets_ = DevstackSecrets::loadOrCreate(options_.stateDir);
    keys_ = std::make_unique<KeyMaterial>(options_.stateDir / "tls");
    keys_->authority();

    const SubjectNames frontNames{options_.frontHost, {options_.frontHost}, {}};
    std::vector<PublishedPin> pins;
    std::vector<Identity> pinnedIdentities;
    for (const auto& ip : options_.pinnedIps) {
        pinnedIdentities.push_back(keys_->selfSigned("listener-" + ip, frontNames));
        pins.push_back({ip, options_.frontHost, pinnedIdentities.back().pin()});
    }
    const Identity fallbackIdentity = keys_->selfSigned("default-pin", frontNames);
    defaultPin_ = fallbackIdentity.pin();
    const Identity rogueIdentity = keys_->caSigned("rogue-front", frontNames);

    service_ = std::make_unique<AccountService>(options_, secrets_.signingKey, secrets_.aesKeySeed, pins);
    auto handler = [this](const HttpRequest& r, const ListenerFaults& f) { return service_->handle(r, f); };
    for (std::size_t i = 0; i < options_.pinnedIps.size(); ++i)
        listeners_.push_back(std::make_unique<HttpsListener>(
            io_, HttpsListener::Options{options_.pinnedIps[i], options_.apiPort, false}, pinnedIdentities[i],
            rogueIdentity, handler));
    for (const auto& ip : options_.fallbackIps)
        listeners_.push_back(
            std::make_unique<HttpsListener>(io_, HttpsListener::Options{ip, options_.apiPort, false},
                                            fallbackIdentity, rogueIdentity, handler));

    for (const auto& [ip, settings] : options_.faults) {
        HttpsListener* l = listener(ip);
        if (l == nullptr)
            throw std::invalid_argument("--fault names no listener: " + ip);
        l->applyFaults(parseSettingList(settings));
    }
    for (auto& l : listeners_)
        l->start();

    writeProfile(options_, secrets_, {defaultPin_, keys_->authority().certFile});
}

HttpsListener* Devstack::listener(const std::string& ip) {
    for (auto& l : listeners_)
        if (l->options().ip == ip)
            return l.get();
    return nullptr;
}

void Devstack::run() {
    asio::signal_set signals(io_, SIGINT, SIGTERM);
    signals.async_wait([this](const boost::system::error_code&, int) {
        for (auto& l : listeners_)
            l->stop();
        io_.stop();
    });
    io_.run();
}

std::string Devstack::readyLine() const {
    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const auto& i : items)
            out += (out.empty() ? "" : ",") + i;
        return out;
    };
    return "solvane-devstack ready front=" + options_.frontHost + " pinned=" + join(options_.pinnedIps) +
           " fallback=" + join(options_.fallbackIps) + " port=" + std::to_string(options_.apiPort) +
           " default_pin=" + defaultPin_ + " profile=" + options_.profilePath.string();
}

} // namespace solvane::devstack
