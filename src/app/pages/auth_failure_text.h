#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>

namespace solvane {
class ClientContext;
} // namespace solvane

namespace solvane::app {

// The snack-bar text for a failed login or registration: the service's own message for a business error,
// "服务暂时不可用，请稍后重试" when no route works, the message of a JSON error body, else the network
// diagnostic text.
QCoro::Task<QString> authFailureText(std::exception_ptr error, ClientContext& context);

} // namespace solvane::app
