#pragma once

#include "transport/pin.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace solvane {

using QueryParams = QList<std::pair<QString, QString>>;
using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One HTTP request: every status is accepted as a response and redirects are never followed.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url; // without query
    QueryParams query;
    HeaderList headers;
    std::optional<nlohmann::ordered_json> body; // sent JSON-encoded
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds sendTimeout{10000};
    std::chrono::milliseconds receiveTimeout{10000};
    // Response bodies longer than this fail the request (ResponseTooLargeError from the connection).
    qsizetype maxResponseBytes = qsizetype(16) * 1024 * 1024;
    // The pin this request must reach, overriding the transport's pin source for this request alone.
    std::optional<Pin> pinInForce;
};

struct HttpResponse {
    int status = 0;
    HeaderList headers; // names in lower case
    // The body decoded as JSON, or as a JSON text string when it is not JSON; absent when empty.
    std::optional<nlohmann::ordered_json> body;

    std::optional<QByteArray> header(const QByteArray& lowerName) const {
        for (const auto& [name, value] : headers)
            if (name == lowerName)
                return value;
        return std::nullopt;
    }
};

// The connection layer SPX sends through. Failures are TransportError.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
};

} // namespace solvane
