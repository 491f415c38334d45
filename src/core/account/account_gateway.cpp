/*
 * Hands each gateway call on to the SPX object it was built with and keeps no state of its own.
 * GET and POST both fix the payload shape to Object, so callers choose the path and the call kind
 * but not the shape.
 */
#include "account/account_gateway.h"

#include "channel/secure_proxy.h"

namespace solvane {

QCoro::Task<> SpxGateway::bootstrap() {
    co_await spx_.bootstrap();
}

void SpxGateway::setAuth(std::optional<QString> value) {
    spx_.setAuth(std::move(value));
}

QCoro::Task<std::optional<AccountGateway::Json>> SpxGateway::get(QString path, CallKind kind) {
    co_return co_await spx_.get(path, std::nullopt, PayloadShape::Object, kind);
}

QCoro::Task<std::optional<AccountGateway::Json>> SpxGateway::post(QString path, Json data, CallKind kind) {
    co_return co_await spx_.post(path, std::move(data), PayloadShape::Object, kind);
}

QCoro::Task<> SpxGateway::saveDomainsFromGetdns(Json domains) {
    co_await spx_.saveDomainsFromGetdns(domains);
}

QString SpxGateway::baseUrl() const {
    return spx_.baseUrl();
}

} // namespace solvane
