/*
 * Reduces a JSON reply to a status and a payload, then checks the payload against the shape the
 * caller expects. A body without an integer status is its own payload.
 */
#include "network/secure_proxy.h"

namespace solvane {

SPX::Env SPX::unwrap(std::optional<Json> body, PayloadShape shape) {
    Env env;
    std::optional<Json> payload = body;
    if (body && body->is_object()) {
        const auto status = body->find("status");
        if (status != body->end() && status->is_number_integer()) {
            env.status = static_cast<int>(status->get<qint64>());
            const auto data = body->find("data");
            // A null data counts as absent, so {"status":500,"data":null,"error":{}} yields the
            // error object.
            if (data != body->end() && !data->is_null()) {
                payload = *data;
            } else {
                const auto error = body->find("error");
                payload = error != body->end() ? std::optional<Json>(*error) : std::nullopt;
            }
        }
    }
    if (payload && payload->is_object()) {
        if (shape != PayloadShape::Object)
            throw PayloadTypeError("expected a JSON list but the answer holds an object");
        env.data = std::move(payload);
    } else if (payload && payload->is_array()) {
        if (shape != PayloadShape::List)
            throw PayloadTypeError("expected a JSON object but the answer holds a list");
        env.data = std::move(payload);
    }
    // Scalars, null and a missing payload reach here without a throw, leaving env.data as
    // constructed.
    return env;
}

} // namespace solvane
