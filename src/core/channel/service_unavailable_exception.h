#pragma once

#include <QCoreApplication>
#include <QString>

#include <stdexcept>

namespace solvane {

// No route to the account service worked. Its text form is "ServiceUnavailableException: {message}".
class ServiceUnavailableException : public std::runtime_error {
public:
    explicit ServiceUnavailableException(const QString& message)
        : std::runtime_error((QStringLiteral("ServiceUnavailableException: ") + message).toStdString()),
          message_(message) {}
    QString message() const { return message_; }

    // What the user is told when no route works.
    static QString userMessage() {
        return QCoreApplication::translate("ServiceUnavailableException", "服务暂时不可用，请稍后重试");
    }

private:
    QString message_;
};

} // namespace solvane
