// The pin store: the stored pins, the sticky pin and the pinned client that checks the service's key.

#include "channel/secure_proxy.h"

#include "channel/secure_proxy_detail.h"
#include "infra/preference_store.h"
#include "transport/pin_check.h"
#include "transport/pinned_h2_http_client.h"
#include "transport/pinned_ip_h2_connection_manager.h"

#include <algorithm>

namespace solvane {

using spx_detail::errorText;
using spx_detail::spxLog;

namespace {

const QString kPinsKey = QStringLiteral("spx_persisted_pins");
const QString kPinKey = QStringLiteral("spx_persisted_bypass_ip");

} // namespace

// currentPin_ is filled only when empty, so a pin already in force stays the active one. Storing
// the pin lets the chain find it again after a restart.
void SPX::setStickyPin(const Pin& pin) {
    stickyPin_ = pin;
    if (!currentPin_)
        currentPin_ = pin;
    savePersistedPin(pin);
}

// Both pins have to go, because activePin falls back from one to the other and would keep the
// failed pin in force. The list of stored pins is untouched.
void SPX::invalidateSticky() {
    stickyPin_.reset();
    currentPin_.reset();
    removePersistedPin();
}

void SPX::savePersistedPin(const Pin& pin) {
    try {
        preferences_->setString(kPinKey, pin.toJsonText());
        spxLog(QStringLiteral("saved bypass pin: %1").arg(pin.ip));
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("save bypass pin failed: %1").arg(errorText(error)));
    }
}

// A missing, empty or unparsable text and a failing store all give none, so the chain simply moves
// on to detection.
std::optional<Pin> SPX::loadPersistedPin() {
    try {
        const auto text = preferences_->getString(kPinKey);
        if (!text || text->isEmpty())
            return std::nullopt;
        auto pin = Pin::fromJsonText(*text);
        if (pin)
            spxLog(QStringLiteral("load persisted pin: %1").arg(pin->ip));
        return pin;
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("load persisted pin failed: %1").arg(errorText(error)));
        return std::nullopt;
    }
}

void SPX::removePersistedPin() {
    try {
        // Best effort: a pin that stays behind is used only after it passes a health check.
        preferences_->remove(kPinKey);
    } catch (...) {
    }
}

void SPX::loadPersistedPins() {
    try {
        QList<Pin> pins;
        for (const QString& text : preferences_->getStringList(kPinsKey).value_or(QStringList{}))
            if (auto pin = Pin::fromJsonText(text))
                pins.append(*pin);
        persistedPins_ = pins;
        spxLog(QStringLiteral("loaded pins: %1").arg(pins.size()));
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("load pins failed: %1").arg(errorText(error)));
        // An empty list makes the bootstrap act as on a first launch and turn to DNS, and it lets
        // the default pin serve the key check.
        persistedPins_.clear();
    }
}

void SPX::savePersistedPins(const QList<Pin>& pins) {
    // Memory comes first, so this process uses the new list even when the store refuses it.
    persistedPins_ = pins;
    try {
        QStringList texts;
        for (const Pin& pin : pins)
            texts.append(pin.toJsonText());
        preferences_->setStringList(kPinsKey, texts);
        spxLog(QStringLiteral("saved pins: %1").arg(pins.size()));
    } catch (const std::exception& error) {
        spxLog(QStringLiteral("save pins failed: %1").arg(errorText(error)));
    }
}

QCoro::Task<> SPX::saveDomainsFromGetdns(Json list) {
    const QList<Pin> pins = Pin::listFrom(list);
    // An answer without a usable pin changes nothing, so it cannot wipe a working list.
    if (pins.isEmpty())
        co_return;
    // Has to be worked out before the save replaces persistedPins_. Order does not count: [B, A]
    // against a stored [A, B] is unchanged, though the new order is still saved and steers later
    // detection.
    const bool unchanged = pins.size() == persistedPins_.size() &&
                           std::all_of(pins.begin(), pins.end(),
                                       [this](const Pin& pin) { return persistedPins_.contains(pin); });
    savePersistedPins(pins);
    const bool stickyListed = stickyPin_ && std::any_of(pins.begin(), pins.end(), [this](const Pin& pin) {
                                  return pin.host == stickyPin_->host && pin.ip == stickyPin_->ip;
                              });
    // The sticky pin survives only an unchanged list that names its host and address. After a
    // changed list it is dropped even if still listed, so the next request chooses among the new
    // pins.
    if (unchanged && stickyListed) {
        spxLog(QStringLiteral("pins unchanged, keep sticky"));
        co_return;
    }
    stickyPin_.reset();
    currentPin_.reset();
    removePersistedPin();
    spxLog(unchanged ? QStringLiteral("sticky IP not in new pins list -> reset sticky")
                     : QStringLiteral("pins updated -> reset sticky"));
}

// Looks at the pins in the same order as activePin, so the host in the URL and the pin used for
// the key check belong together.
QString SPX::currentBase() const {
    if (currentPin_)
        return QStringLiteral("https://") + currentPin_->host;
    if (stickyPin_)
        return QStringLiteral("https://") + stickyPin_->host;
    return QStringLiteral("https://") + settings_.frontHost;
}

QString SPX::baseUrl() const {
    return currentBase();
}

std::optional<QString> SPX::currentStickyIp() const {
    if (!stickyPin_)
        return std::nullopt;
    return stickyPin_->ip;
}

std::shared_ptr<HttpClient> SPX::makePinnedClient() {
    // The lambdas read the pins at the moment they are called, so a new pin takes effect without
    // building a new client. They hold a bare this, so a client handed out by bypassClient must
    // not be used after this object is gone.
    PinSource source{[this] { return activePin(); }, [this] { return fallbackPinForKeyCheck(); }};
    auto pool = std::make_shared<PinnedIpH2ConnectionManager>(
        std::move(source), pinnedTlsSettings(settings_.extraCaBundle), options_.idleTimeout);
    return std::make_shared<PinnedH2HttpClient>(std::move(pool));
}

bool SPX::pinMatches(const QSslCertificate& certificate, const QString& host) const {
    auto pin = activePin();
    if (!pin)
        pin = fallbackPinForKeyCheck();
    return solvane::pinMatches(certificate, host, pin);
}

std::optional<Pin> SPX::activePin() const {
    return currentPin_ ? currentPin_ : stickyPin_;
}

std::optional<Pin> SPX::fallbackPinForKeyCheck() const {
    // When pins are stored but none is active, the key check receives no pin at all instead of
    // quietly falling back to the default one.
    if (persistedPins_.isEmpty())
        return defaultPin();
    return std::nullopt;
}

Pin SPX::defaultPin() const {
    return Pin{QString(), settings_.frontHost, settings_.defaultPinSha};
}

} // namespace solvane
