// The account client's readers of the service's answers. Every operation of ApiClient (login, register, the
// login check, the domain refresh, invite, order and checkout, bootstrap) receives the same answer from the
// gateway; the bootstrap answer also goes through the preload reader and the payment-method reader.
//
// Input: a mode byte, then the answer's JSON text. Mode bits 0-1: the answer is the payload (an object, or
// none when the text is not one, as the channel hands it on), an HTTP refusal with the text as its body, no
// route to the service, or a transport failure; bits 2-4 pick the refusal's status; bit 5 starts signed in.
#include "account/account_texts.h"
#include "account/api_business_exception.h"
#include "account/api_client.h"
#include "app_data/bootstrap_answer.h"
#include "channel/proxy_http_exception.h"
#include "channel/secure_proxy.h"
#include "channel/service_unavailable_exception.h"
#include "infra/log.h"
#include "infra/secure_store.h"
#include "transport/transport_error.h"
#include "utils/peer_json.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using solvane::ApiClient;
using Json = ApiClient::Json;

// One entry for each value of the three mode bits that index it, so the length must stay eight.
// checkLogin expects 403 to behave differently from the rest.
constexpr int kStatuses[] = {400, 401, 403, 422, 429, 498, 500, 302};

// Aborts rather than throws, because many callers run inside coroutines whose catch clauses would
// take an exception for a failure of the client. The fuzzer reports the abort as a crash.
void fail(const char* what) {
    std::fprintf(stderr, "account_answers: %s\n", what);
    std::abort();
}

// An in-memory store whose operations finish without suspending, as run() requires. The checks
// look into its map directly.
class MemoryStore final : public solvane::SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // An absent key reads as nullopt, which differs from a stored empty string.
        const auto it = values.constFind(key);
        co_return it == values.constEnd() ? std::nullopt : std::optional(*it);
    }
    QCoro::Task<> write(QString key, QString value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        values.remove(key);
        co_return;
    }

    QHash<QString, QString> values;
};

// The order matters: the low two mode bits are cast straight to this type, so 0 is Payload and 3
// is TransportFailure.
enum class AnswerKind { Payload, Refusal, NoRoute, TransportFailure };

// Plays the gateway for the client: each get or post gives the one prepared answer, whatever the
// path or body, and never suspends. It also records what the client sets through it, so the checks
// can compare the login in force with the answer.
class Gateway final : public solvane::AccountGateway {
public:
    AnswerKind kind = AnswerKind::Payload;
    std::optional<Json> payload;
    std::optional<Json> refusalBody;
    int status = 400;
    // The value last passed to setAuth; nullopt means that no login is in force.
    std::optional<QString> auth;
    std::vector<Json> savedDomains;

    QCoro::Task<> bootstrap() override { co_return; }
    void setAuth(std::optional<QString> value) override { auth = std::move(value); }
    QCoro::Task<std::optional<Json>> get(QString path, solvane::CallKind) override {
        return answer(std::move(path));
    }
    QCoro::Task<std::optional<Json>> post(QString path, Json, solvane::CallKind) override {
        return answer(std::move(path));
    }
    QCoro::Task<> saveDomainsFromGetdns(Json domains) override {
        // This rule is checked at the gateway's edge, so it holds for whichever operation saves
        // domains.
        if (!domains.is_array() || domains.empty())
            fail("an empty or non-list domain answer was saved");
        savedDomains.push_back(std::move(domains));
        co_return;
    }
    QString baseUrl() const override { return QStringLiteral("https://account.solvane.test"); }

private:
    QCoro::Task<std::optional<Json>> answer(QString path) {
        // The throws happen inside a coroutine, so the exception is kept in the task and surfaces
        // where the client awaits it, not at the call to get or post.
        switch (kind) {
        case AnswerKind::Refusal:
            throw solvane::ProxyHttpException(status, refusalBody);
        case AnswerKind::NoRoute:
            throw solvane::ServiceUnavailableException(QStringLiteral("no route"));
        case AnswerKind::TransportFailure:
            throw solvane::TransportError(solvane::TransportError::Kind::ConnectionError,
                                          QUrl(baseUrl() + path), QStringLiteral("Connection refused"));
        case AnswerKind::Payload:
            break;
        }
        co_return std::optional<Json>(payload); // a copy: co_return moves from a named member
    }
};

// Awaits one operation (it has run already: nothing in it waits) and lets only the failures ApiClient
// declares pass.
QCoro::Task<> guarded(const char* name, QCoro::Task<> operation, bool& done) {
    // The typed clauses must stand before the one for std::exception, which would otherwise take
    // the declared failures too. A JSON library type error, for example, ends in the last clause
    // and stops the run.
    try {
        co_await std::move(operation);
    } catch (const solvane::ApiBusinessException&) {
    } catch (const solvane::PayloadTypeError&) {
    } catch (const solvane::ProxyHttpException&) {
    } catch (const solvane::ServiceUnavailableException&) {
    } catch (const solvane::TransportError&) {
    } catch (const std::exception& other) {
        std::fprintf(stderr, "account_answers: %s: %s\n", name, other.what());
        fail("an untyped failure");
    }
    // Reached after success and after a declared failure alike; it stays false only while the
    // operation is suspended.
    done = true;
}

// Drives one operation to its end without an event loop. QCoro tasks start when called, so the
// operation ran while the argument was built, and guarded() finishes before it returns. Aborting
// on an unfinished task also keeps guarded() from later writing to a dead `done`.
void run(const char* name, QCoro::Task<> operation) {
    bool done = false;
    const auto task = guarded(name, std::move(operation), done);
    if (!done || !task.isReady())
        fail("an operation waits with nothing to wait for");
}

// The integers an answer holds as "code" or "status", of its own or of its "data" object.
QSet<qint64> heldCodes(const std::optional<Json>& payload) {
    QSet<qint64> codes;
    if (!payload)
        return codes;
    const auto data = payload->find("data");
    // The "data" pointer is null when the member is absent. When it is present but a string or a
    // list, the is_object test skips it.
    for (const Json* object : {&*payload, data != payload->end() ? &*data : nullptr}) {
        if (!object || !object->is_object())
            continue;
        for (const char* key : {"code", "status"}) {
            const auto value = object->find(key);
            if (value == object->end() || !value->is_number_integer())
                continue;
            // Unsigned values beyond the signed range are left out: 9223372036854775808 would turn
            // negative on conversion and could then match a code that the answer never held.
            if (!value->is_number_unsigned() ||
                value->get<quint64>() <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
                codes.insert(value->get<qint64>());
        }
    }
    return codes;
}

// Checks what readBootstrapAnswer promises for any input, including no answer at all: each member
// has its type, so later code can look up fields without testing.
void checkBootstrapReading(const std::optional<Json>& answer) {
    const solvane::BootstrapAnswer read = solvane::readBootstrapAnswer(answer);
    for (const Json* object :
         {&read.info, &read.invite, &read.notice, &read.subscribeData, &read.currentPlan})
        if (!object->is_object())
            fail("a bootstrap member that must be an object is not");
    for (const Json* list : {&read.nodes, &read.plans, &read.paymentMethods}) {
        if (!list->is_array())
            fail("a bootstrap list is not a list");
        for (const Json& item : *list)
            if (!item.is_object())
                fail("a bootstrap list keeps a non-object");
    }
    // With no plans the current plan must be empty; otherwise it must equal an entry of the list
    // by value.
    if (read.plans.empty()
            ? !read.currentPlan.empty()
            : std::find(read.plans.begin(), read.plans.end(), read.currentPlan) == read.plans.end())
        fail("the current plan is not one of the plans");
    for (const Json& method : read.paymentMethods) {
        // An integer id reads as itself, and as none when it is beyond what the client can hold.
        const auto it = method.find("id");
        if (it == method.end() || !it->is_number_integer())
            continue;
        // The signed maximum is 9223372036854775807, so an id one higher must read as nullopt and
        // not as a negative number. Ids that are not integers are skipped above, since no exact
        // result is required of them.
        const bool tooLarge = it->is_number_unsigned() &&
                              it->get<quint64>() > static_cast<quint64>(std::numeric_limits<qint64>::max());
        if (solvane::paymentMethodId(method) != (tooLarge ? std::nullopt : std::optional(it->get<qint64>())))
            fail("an integer method id did not read as itself");
    }
}

// One answer and what reads it.
struct Exchange {
    // References only: the client, gateway and store must outlive every operation that is given
    // this exchange.
    ApiClient& client;
    Gateway& gateway;
    MemoryStore& store;
    bool refused = false; // the answer is an HTTP refusal
    bool noRoute = false;
};

// Signs in by login or registration and checks the outcome against the prepared answer. Business
// refusals are judged here, while transport and payload type failures pass on to guarded().
QCoro::Task<> signIn(Exchange& x, bool login) {
    try {
        // One co_await per statement: g++ 12 mishandles a co_await inside a conditional expression.
        Json result;
        if (login)
            result = co_await x.client.login(QStringLiteral("a@solvane.test"), QStringLiteral("pw"));
        else
            result = co_await x.client.registerAccount(QStringLiteral("a@solvane.test"), QStringLiteral("pw"),
                                                       QStringLiteral("inv"));
        if (x.refused || x.noRoute)
            fail("a refused sign-in succeeded");
        // A login must bring a non-empty string. A registration may come without one, but when it
        // brings auth data, the gateway must already hold exactly that value.
        const auto auth = result.find("auth_data");
        if (login && (auth == result.end() || !auth->is_string() || auth->get<std::string>().empty()))
            fail("a login succeeded without auth data");
        if (auth != result.end() && !auth->get<std::string>().empty() &&
            x.gateway.auth != QString::fromStdString(auth->get<std::string>()))
            fail("the auth data of a sign-in is not in force");
    } catch (const solvane::ApiBusinessException& refusal) {
        // The code is optional, so a refusal that carries no code fails this comparison as well.
        if (x.refused && refusal.code() != x.gateway.status)
            fail("a refusal lost its status");
        if (x.noRoute && refusal.code())
            fail("no route reads as a refusal with a status");
        // Outside an HTTP refusal, a code can only come from the answer: {"data":{"status":7}}
        // permits 7 and nothing else. A refusal without a code is accepted.
        if (!x.refused && refusal.code() && !heldCodes(x.gateway.payload).contains(*refusal.code()))
            fail("a refusal's code is none the answer holds");
    } catch (const solvane::ProxyHttpException&) {
        fail("an HTTP refusal escaped a sign-in unread");
    } catch (const solvane::ServiceUnavailableException&) {
        fail("no route escaped a sign-in unread");
    }
}

QCoro::Task<> checkLogin(Exchange& x) {
    const bool signedIn = co_await x.client.checkLogin();
    // For any other refused status the client has to throw, so getting past the await is itself
    // the failure.
    if (x.refused && x.gateway.status != 403)
        fail("a refused login check succeeded");
    // A 403 is the refusal that returns normally: the result must be false and the gateway's auth
    // cleared.
    if (x.refused && (signedIn || x.gateway.auth))
        fail("a 403 login check kept the login");
}

QCoro::Task<> refreshDomains(Exchange& x) {
    try {
        (void)co_await x.client.refreshDomains();
    } catch (const solvane::TransportError&) {
        // Rethrown for guarded() to accept. An HTTP refusal or a missing route must not come out
        // of a refresh, although guarded() would let both pass.
        throw;
    } catch (const std::exception&) {
        fail("a domain refresh failed with more than a transport failure");
    }
}

QCoro::Task<> saveInvite(Exchange& x) {
    (void)co_await x.client.saveInvite();
}

QCoro::Task<> saveOrder(Exchange& x) {
    (void)co_await x.client.saveOrder(QStringLiteral("month_price"));
}

QCoro::Task<> checkoutOrder(Exchange& x) {
    (void)co_await x.client.checkoutOrder(2, QStringLiteral("T1"));
}

QCoro::Task<> fetchBootstrap(Exchange& x) {
    checkBootstrapReading(co_await x.client.fetchBootstrap());
}

QCoro::Task<> logout(Exchange& x) {
    co_await x.client.logout();
    // Both places must be empty: the value in force at the gateway and the stored one, from which
    // a login could otherwise come back.
    if (x.gateway.auth || x.store.values.contains(QStringLiteral("Authorization")))
        fail("a logout kept the login");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    solvane::setDebugOutput(false);
    if (size == 0)
        return 0;
    // For example, mode 0x0D is binary 001101: the low bits 01 choose Refusal, the next three,
    // 011, choose status 422, and bit 5 is clear, so the store starts empty.
    const std::uint8_t mode = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Json parsed = solvane::parsePeerJson(text);

    auto gateway = std::make_shared<Gateway>();
    gateway->kind = static_cast<AnswerKind>(mode & 3);
    if (parsed.is_object())
        gateway->payload = parsed;
    // Text that is not JSON becomes a JSON string, so the client also meets plain-text error
    // bodies; an empty text means no body. Unlike the payload, a parsed body may be a list or a
    // scalar.
    gateway->refusalBody = parsed.is_discarded()
                               ? (text.empty() ? std::nullopt : std::optional<Json>(Json(std::string(text))))
                               : std::optional<Json>(parsed);
    gateway->status = kStatuses[(mode >> 2) & 7];
    auto store = std::make_shared<MemoryStore>();
    if ((mode & 0x20) != 0)
        store->values.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer stored"));
    ApiClient client(gateway, store);

    Exchange x{client, *gateway, *store, gateway->kind == AnswerKind::Refusal,
               gateway->kind == AnswerKind::NoRoute};
    // All operations share one client, so each starts from the login state the earlier ones left.
    // Logout comes last and has to clear whatever remains.
    run("login", signIn(x, true));
    run("register", signIn(x, false));
    run("checkLogin", checkLogin(x));
    run("refreshDomains", refreshDomains(x));
    run("saveInvite", saveInvite(x));
    run("saveOrder", saveOrder(x));
    run("checkoutOrder", checkoutOrder(x));
    run("fetchBootstrap", fetchBootstrap(x));
    run("logout", logout(x));
    // Read once more without the gateway, whatever the mode, so that lists and scalars, which
    // never become a payload, reach the reader too.
    checkBootstrapReading(parsed.is_discarded() ? std::nullopt : std::optional<Json>(parsed));
    return 0;
}
