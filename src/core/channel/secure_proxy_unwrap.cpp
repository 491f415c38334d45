/*
 * Splits an answer into a status and a payload, and admits the payload only if its JSON kind
 * matches the shape the caller asked for.
 */
#include "channel/secure_proxy.h"

namespace solvane {

SPX::Env SPX::unwrap(std::optional<Json> body, PayloadShape shape) {
    Env env;
    std::optional<Json> payload;
    if (body && body->is_object()) {
        const auto status = body->find("status");
        // Without an integer status the whole body is the payload. With one, a null or absent data
        // falls back to error: {"status":5,"data":null,"error":{}} gives status 5 and payload {}.
        if (status != body->end() && status->is_number_integer()) {
            env.status = static_cast<int>(status->get<qint64>());
            const auto data = body->find("data");
            if (data != body->end() && !data->is_null()) {
                payload = std::move(*data);
            } else {
                const auto error = body->find("error");
                if (error != body->end())
                    payload = std::move(*error);
            }
        } else {
            payload = std::move(body);
        }
    } else {
        payload = std::move(body);
    }
    // Null, text, number and boolean payloads match neither branch, so env.data stays unset and
    // nothing is thrown.
    if (payload && payload->is_object()) {
        if (shape != PayloadShape::Object)
            throw PayloadTypeError("expected a JSON list but the answer holds an object");
        env.data = std::move(payload);
    } else if (payload && payload->is_array()) {
        if (shape != PayloadShape::List)
            throw PayloadTypeError("expected a JSON object but the answer holds a list");
        env.data = std::move(payload);
    }
    return env;
}

} // namespace solvane
