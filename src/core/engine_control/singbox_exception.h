#pragma once

#include <QString>

#include <stdexcept>

namespace solvane {

// An engine error: a code ("INIT_FAILED", "SETUP_FAILED", "CREATE_SERVICE_FAILED", "NO_SERVICE",
// "START_FAILED", "STOP_FAILED", "SELECT_OUTBOUND_FAILED") and a message. what() is
// "SingBoxException({code}): {message}".
class SingBoxException : public std::runtime_error {
public:
    SingBoxException(QString code, QString message);

    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    QString toString() const { return QString::fromUtf8(what()); }

private:
    QString code_;
    QString message_;
};

} // namespace solvane
