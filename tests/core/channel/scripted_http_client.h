#pragma once

// An HttpClient that answers from a test-supplied function and records every request it was given.

#include "transport/http_client.h"

#include <QCoroTimer>

#include <chrono>
#include <functional>

namespace solvane::test {

class ScriptedHttpClient : public HttpClient {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit ScriptedHttpClient(Handler handler) : handler_(std::move(handler)) {}

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        requests.append(request);
        // Answer on a later turn of the event loop, as a real transport would.
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayFor ? delayFor(request) : 0));
        co_return handler_(request);
    }

    QList<HttpRequest> requests;
    std::function<int(const HttpRequest&)> delayFor;

private:
    Handler handler_;
};

inline QString queryValue(const HttpRequest& request, const QString& key) {
    for (const auto& [name, value] : request.query)
        if (name == key)
            return value;
    return {};
}

inline HttpResponse jsonResponse(int status, nlohmann::ordered_json body, HeaderList headers = {}) {
    return HttpResponse{status, std::move(headers), std::move(body)};
}

} // namespace solvane::test
