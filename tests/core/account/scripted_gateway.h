/*
 * Stands in for the network behind account code, so that tests decide each reply and inspect each
 * request. A test queues answers or errors first; get and post both go through next, which logs
 * the call and then consumes the front of the queue. The public fields can be read or set
 * directly, for instance to slow answers down or hold up bootstrap.
 */
#pragma once

#include "account/account_gateway.h"
#include "infra/coro.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <exception>
#include <optional>
#include <variant>

namespace solvane::test {

// Answers account requests from a script, in order, and records what was sent.
class ScriptedGateway final : public AccountGateway {
public:
    struct Call {
        QString method;
        QString path;
        std::optional<Json> body;
        std::optional<QString> auth; // the auth value in force when the request left
        CallKind kind = CallKind::Read;
    };
    using Answer = std::variant<std::optional<Json>, std::exception_ptr>;

    void answer(std::optional<Json> payload) { script.emplace_back(std::move(payload)); }
    void answerJson(const char* text) { answer(Json::parse(text)); }
    // The error is kept as an exception_ptr, so its concrete type survives the queue and callers
    // can catch it as usual.
    template <class E> void fail(E error) { script.emplace_back(std::make_exception_ptr(std::move(error))); }

    QCoro::Task<> bootstrap() override {
        // Counted before the wait, so a test can see that bootstrap was entered while the route is
        // still held.
        ++bootstraps;
        if (routeHeld)
            co_await *routeHeld;
    }
    void setAuth(std::optional<QString> value) override { auth = std::move(value); }
    QCoro::Task<std::optional<Json>> get(QString path, CallKind kind) override {
        return next(QStringLiteral("GET"), path, {}, kind);
    }
    QCoro::Task<std::optional<Json>> post(QString path, Json data, CallKind kind) override {
        return next(QStringLiteral("POST"), path, std::move(data), kind);
    }
    QCoro::Task<> saveDomainsFromGetdns(Json domains) override {
        savedDomains.push_back(domains);
        co_return;
    }
    QString baseUrl() const override { return QStringLiteral("https://front.solvane.test"); }

    std::chrono::milliseconds answerDelay{0};
    // While set and not done, priming the route waits for it (a route still being found).
    std::optional<Completion<void>> routeHeld;
    std::deque<Answer> script;
    QList<Call> calls;
    std::optional<QString> auth;
    int bootstraps = 0;
    std::vector<Json> savedDomains;

private:
    QCoro::Task<std::optional<Json>> next(QString method, QString path, std::optional<Json> body,
                                          CallKind kind) {
        // Logged before any delay or failure, so a call still in flight, or one that ends in an
        // exception, is recorded too. The auth value is copied here and later setAuth calls don't
        // alter it.
        calls.append({method, path, body, auth, kind});
        if (answerDelay.count() > 0)
            co_await delay(answerDelay);
        // An unplanned request fails loudly instead of getting an empty answer. The queue is
        // examined only after the delay, so overlapping calls take answers in the order they
        // resume.
        if (script.empty())
            throw std::logic_error("no scripted answer for " + path.toStdString());
        // Moved out before pop_front, which destroys the queued element.
        Answer answer = std::move(script.front());
        script.pop_front();
        if (auto* error = std::get_if<std::exception_ptr>(&answer))
            std::rethrow_exception(*error);
        co_return std::get<std::optional<Json>>(answer);
    }
};

} // namespace solvane::test
