/*
 * Rethrows the stored exception to pick a text by its type, with the generic network text as the
 * marker for "nothing better found".
 */
#include "pages/auth_failure_text.h"

#include "account/api_business_exception.h"
#include "account/api_client.h"
#include "account/api_text_extractors.h"
#include "account/network_error_formatter.h"
#include "channel/proxy_http_exception.h"
#include "channel/service_unavailable_exception.h"
#include "client_context.h"

namespace solvane::app {

QCoro::Task<QString> authFailureText(std::exception_ptr error, ClientContext& context) {
    const QString generic = QStringLiteral("网络异常，请稍后再试");
    QString message = generic;
    try {
        std::rethrow_exception(error);
    } catch (const ApiBusinessException& e) {
        message = e.message();
    } catch (const ServiceUnavailableException&) {
        message = ServiceUnavailableException::userMessage();
    } catch (const ProxyHttpException& e) {
        if (e.body() && e.body()->is_object())
            message = extractApiMessage(*e.body()).value_or(generic);
    } catch (...) {
    }
    // Formatting has to wait until here because co_await isn't allowed inside a catch handler.
    // Unknown exceptions, bodies that are no JSON object and objects without a message all arrive
    // with the generic text.
    if (message == generic)
        message = co_await NetworkErrorFormatter::format(
            error, context.api().baseUrl(), NetworkErrorFormatter::RouteState::of(context.spx()));
    co_return message;
}

} // namespace solvane::app
