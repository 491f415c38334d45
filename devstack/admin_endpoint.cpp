/*
 * Maps each admin request to one injected hook and wraps the JSON text it returns in a 200 answer;
 * the chat hook builds its whole answer itself. Hooks reject input by throwing, and the handler
 * turns the two expected exception types into error answers, while other types pass through to the
 * caller.
 */
#include "devstack/admin_endpoint.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace solvane::devstack {
namespace {

HttpResponse failure(int status, const std::string& message) {
    return HttpResponse::json(status, nlohmann::json{{"error", message}}.dump());
}

} // namespace

AdminEndpoint::AdminEndpoint(Hooks hooks) : hooks_(std::move(hooks)) {}

HttpResponse AdminEndpoint::handle(const HttpRequest& request) const {
    const std::string path = request.path();
    const bool change = request.method == "POST" || request.method == "PUT";
    try {
        // Tested ahead of the method check, so the chat hook receives requests of every method.
        if (path.rfind("/chat/", 0) == 0)
            return hooks_.chat(request);
        if (path == "/state" && request.method == "GET")
            return HttpResponse::json(200, hooks_.state());
        // Only POST and PUT get past this point, so a GET of an unknown path answers 405, not 404.
        if (!change)
            return failure(405, "changes need POST");
        if (path == "/reset") {
            hooks_.reset();
            return HttpResponse::json(200, hooks_.state());
        }
        if (path == "/display")
            return HttpResponse::json(200, hooks_.setDisplay(request.queryParams()));
        // An absent mode reaches the hook as an empty string.
        if (path == "/doh")
            return HttpResponse::json(200, hooks_.setDohMode(request.queryParams()["mode"]));
        if (path == "/dns")
            return HttpResponse::json(200, hooks_.setPlainDnsMode(request.queryParams()["mode"]));
        if (path.rfind("/faults/", 0) == 0)
            return HttpResponse::json(200, hooks_.setFaults(path.substr(8), request.queryParams()));
        // The prefix is 10 characters long; "/accounts/a%40b" hands the hook "a@b".
        if (path.rfind("/accounts/", 0) == 0)
            return HttpResponse::json(
                200, hooks_.setAccount(percentDecode(path.substr(10)), request.queryParams()));
        if (path.rfind("/edges/", 0) == 0)
            return HttpResponse::json(200, hooks_.setEdge(path.substr(7), request.queryParams()));
        return failure(404, "no such admin path");
    } catch (const std::out_of_range& e) {
        return failure(404, e.what());
    } catch (const std::invalid_argument& e) {
        return failure(400, e.what());
    }
}

} // namespace solvane::devstack
