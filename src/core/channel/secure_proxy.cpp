// The route chain of every request: sticky pin, remembered pin, stored pins, public-DNS fallback.

#include "channel/secure_proxy.h"

#include "channel/proxy_http_exception.h"
#include "channel/route_failure_text.h"
#include "channel/secure_proxy_detail.h"
#include "channel/service_unavailable_exception.h"
#include "common/request_signature.h"
#include "common/response_envelope.h"
#include "dns/public_dns_resolver.h"
#include "transport/transport_error.h"

#include <QCoreApplication>

namespace solvane {

using spx_detail::spxLog;

namespace {

QString pinHost(const std::optional<Pin>& pin) {
    return pin ? pin->host : QStringLiteral("null");
}

} // namespace

// The resolver and the signer are built from settings_, since the parameter has been moved from by
// then. This relies on settings_ being declared before both in the class; keep that order.
SPX::SPX(Settings settings, std::shared_ptr<PreferenceStore> preferences, Options options)
    : settings_(std::move(settings)), preferences_(std::move(preferences)), options_(options),
      dnsResolver_(std::make_shared<PublicDnsResolver>(settings_, options.dnsTimeout)),
      signer_(std::make_unique<protocol::HmacSha256>(settings_.signingKey.toStdString())) {}

SPX::SPX(Settings settings, std::shared_ptr<PreferenceStore> preferences)
    : SPX(std::move(settings), std::move(preferences), Options{}) {}

// Defined here because the header only forward-declares the cipher and HMAC classes, and
// unique_ptr needs the complete types to delete them.
SPX::~SPX() = default;

// Has an effect only before the first use of the proxy: initBypassClient asks the factory once and
// keeps that client from then on.
void SPX::setClientFactory(ClientFactory factory) {
    clientFactory_ = std::move(factory);
}

void SPX::setFallbackResolver(FallbackResolver resolver) {
    fallbackResolver_ = std::move(resolver);
}

// Plain functions handing back request's task: no coroutine frame of their own.
QCoro::Task<std::optional<SPX::Json>> SPX::get(QString path, std::optional<QueryParams> query,
                                               PayloadShape shape, CallKind kind) {
    return request(QStringLiteral("GET"), std::move(path), std::move(query), std::nullopt, shape, kind);
}

QCoro::Task<std::optional<SPX::Json>> SPX::post(QString path, std::optional<Json> data, PayloadShape shape,
                                                CallKind kind) {
    return request(QStringLiteral("POST"), std::move(path), std::nullopt, std::move(data), shape, kind);
}

QCoro::Task<std::optional<SPX::Json>> SPX::request(QString method, QString path,
                                                   std::optional<QueryParams> query, std::optional<Json> data,
                                                   PayloadShape shape, CallKind kind) {
    // The bootstrap is awaited before a slot is taken, so calls held up by the first route search
    // occupy no slots.
    co_await bootstrap();
    const CallSlots::Slot slot = co_await callSlots_.acquire();
    // The signature covers the path without the API prefix while the URL carries it: "user/info"
    // is signed as "/user/info" and sent to "/pbxproj/user/info".
    PreparedRequest prepared{method,          normPath(path), prefix(path), std::move(query),
                             std::move(data), shape,          kind};
    if (prepared.urlPath.contains(QLatin1String("getdns"))) {
        spxLog(QStringLiteral("Current route mode: BYPASS"));
        spxLog(QLatin1String("_stickyPin: ") + pinHost(stickyPin_));
        spxLog(QLatin1String("_currentPin: ") + pinHost(currentPin_));
        spxLog(QLatin1String("baseUrl: ") + baseUrl());
    }
    initBypassClient();
    Env env = co_await sendThroughChain(std::move(prepared));
    co_return std::move(env.data);
}

// Only a TransportError tells how far the request got. An HTTP status, a payload of the wrong
// shape or an unknown error counts as arrived, the cautious answer for writes.
bool SPX::mayHaveArrived(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError& transport) {
        return transport.delivery() == TransportError::Delivery::MayHaveArrived;
    } catch (...) {
        return true;
    }
}

// A read that got a 503 may go to the next route; a write that got the same 503 may not, because
// its effect could then happen twice.
bool SPX::mayMoveOn(const PreparedRequest& request, std::exception_ptr failure) {
    return request.kind == CallKind::Read || !mayHaveArrived(std::move(failure));
}

QCoro::Task<SPX::Env> SPX::sendThroughChain(PreparedRequest request) {
    // 1. Sticky route, without a health check.
    if (stickyPin_) {
        const Pin sticky = *stickyPin_;
        currentPin_ = sticky;
        bool transportFailure = false;
        std::exception_ptr failure;
        try {
            co_return co_await sendOnceThenMaybeResyncAndRetry(request, currentBase(), bypassClient_);
        } catch (const ProxyHttpException& error) {
            if (error.status() < 500)
                throw;
            failure = std::current_exception();
        } catch (const TransportError&) {
            transportFailure = true;
            failure = std::current_exception();
            lastRouteFailure_ = QStringLiteral("%1: %2").arg(sticky.ip, routeFailureText(failure));
        }
        markBadIp(sticky.ip);
        invalidateSticky();
        if (!mayMoveOn(request, failure)) {
            spxLog(QStringLiteral("sticky path failed after the request may have arrived; not sent again"));
            std::rethrow_exception(failure);
        }
        spxLog(transportFailure ? QStringLiteral("sticky path transport error; fallback detect")
                                : QStringLiteral("sticky path failed; fallback detect"));
    }

    // 2. The remembered pin, after a passing health check.
    if (const auto remembered = loadPersistedPin()) {
        if (co_await healthzCheckWithPin(*remembered)) {
            setStickyPin(*remembered);
            currentPin_ = stickyPin_;
            spxLog(QStringLiteral("set sticky pin from persisted: %1").arg(remembered->ip));
            co_return co_await sendOnceThenMaybeResyncAndRetry(request, currentBase(), bypassClient_);
        }
    }

    // 3. Detection over the stored pins, in list order.
    routeHint_ = persistedPins_.isEmpty() ? QStringLiteral("none")
                                          : QStringLiteral("pins(%1)").arg(persistedPins_.size());
    const QList<Pin> candidates = persistedPins_;
    for (const Pin& pin : candidates) {
        if (isBadIp(pin.ip))
            continue;
        if (co_await healthzCheckWithPin(pin)) {
            setStickyPin(pin);
            spxLog(QStringLiteral("detect: healthz OK -> %1").arg(pin.ip));
            co_return co_await sendOnceThenMaybeResyncAndRetry(request, currentBase(), bypassClient_);
        }
        markBadIp(pin.ip);
    }

    // 4. Fallback addresses from public DNS.
    spxLog(QStringLiteral("pins failed; trying fallback (priority 2)"));
    std::optional<Env> result;
    const CallKind kind = request.kind;
    try {
        result = co_await sendOnFallback(std::move(request));
    } catch (const ServiceUnavailableException&) {
    } catch (...) {
        // A write that may have reached the service reports what happened to it rather than "unavailable".
        if (kind == CallKind::Write && mayHaveArrived(std::current_exception()))
            throw;
    }
    if (!result) {
        spxLog(QStringLiteral("fallback failed; service unavailable"));
        throw ServiceUnavailableException(ServiceUnavailableException::userMessage());
    }
    co_return *result;
}

QCoro::Task<SPX::Env> SPX::sendOnFallback(PreparedRequest request) {
    QStringList ips;
    if (fallbackResolver_)
        ips = co_await fallbackResolver_();
    else
        ips = co_await dnsResolver_->resolve();
    if (ips.isEmpty()) {
        spxLog(QStringLiteral("fallback DNS resolution failed"));
        lastRouteFailure_ =
            QCoreApplication::translate("RouteFailureText",
                                        "%1: 域名解析无结果（公共 DNS 与 DNS-over-HTTPS 均未找到地址）")
                .arg(settings_.fallbackApiHost);
        throw ServiceUnavailableException(ServiceUnavailableException::userMessage());
    }
    for (const QString& ip : ips) {
        const Pin pin{ip, settings_.frontHost, settings_.defaultPinSha};
        if (co_await healthzCheckWithPin(pin)) {
            currentPin_ = pin;
            spxLog(QStringLiteral("fallback IP %1 works").arg(ip));
            co_return co_await sendOnceThenMaybeResyncAndRetry(
                std::move(request), QStringLiteral("https://") + settings_.frontHost + QStringLiteral(":443"),
                bypassClient_);
        }
    }
    spxLog(QStringLiteral("all fallback IPs failed"));
    throw ServiceUnavailableException(ServiceUnavailableException::userMessage());
}

} // namespace solvane
