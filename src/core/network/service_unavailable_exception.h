#pragma once

#include <QString>

#include <stdexcept>

namespace solvane {

// No route to the account service worked.
class ServiceUnavailableException : public std::runtime_error {
public:
    explicit ServiceUnavailableException(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

} // namespace solvane
