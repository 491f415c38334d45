#pragma once

#include "channel/call_kind.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>

#include <optional>

namespace solvane {

class SPX;

// What the account client needs of the secure proxy: prime the route, carry the auth value, and send a GET
// or POST whose answer payload is a JSON object (absent when the service sent none). Every call says whether
// it only reads or changes something (see CallKind).
class AccountGateway {
public:
    using Json = nlohmann::ordered_json;

    virtual ~AccountGateway() = default;
    virtual QCoro::Task<> bootstrap() = 0;
    virtual void setAuth(std::optional<QString> value) = 0;
    virtual QCoro::Task<std::optional<Json>> get(QString path, CallKind kind) = 0;
    virtual QCoro::Task<std::optional<Json>> post(QString path, Json data, CallKind kind) = 0;
    virtual QCoro::Task<> saveDomainsFromGetdns(Json domains) = 0;
    virtual QString baseUrl() const = 0;
};

// The gateway over the process's secure proxy.
class SpxGateway final : public AccountGateway {
public:
    explicit SpxGateway(SPX& spx) : spx_(spx) {}
    QCoro::Task<> bootstrap() override;
    void setAuth(std::optional<QString> value) override;
    QCoro::Task<std::optional<Json>> get(QString path, CallKind kind) override;
    QCoro::Task<std::optional<Json>> post(QString path, Json data, CallKind kind) override;
    QCoro::Task<> saveDomainsFromGetdns(Json domains) override;
    QString baseUrl() const override;

private:
    SPX& spx_;
};

} // namespace solvane
