#pragma once

#include "utils/peer_text.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace solvane {

// An account-service refusal with a message shown to the user as it stands, cut to what a person is shown of
// a peer's text: the service's message and up to three field errors below it, one line each (the whole text
// belongs in the log where the refusal is read).
class ApiBusinessException : public std::runtime_error {
public:
    static constexpr int kShownLines = 4;

    explicit ApiBusinessException(const QString& message, std::optional<qint64> code = std::nullopt)
        : std::runtime_error(textFor(shownPeerText(message, kShownLines), code).toStdString()),
          message_(shownPeerText(message, kShownLines)), code_(code) {}

    const QString& message() const { return message_; }
    std::optional<qint64> code() const { return code_; }

private:
    static QString textFor(const QString& message, std::optional<qint64> code) {
        return QStringLiteral("ApiBusinessException(%1): %2")
            .arg(code ? QString::number(*code) : QStringLiteral("null"), message);
    }

    QString message_;
    std::optional<qint64> code_;
};

} // namespace solvane
