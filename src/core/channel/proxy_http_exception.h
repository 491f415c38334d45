#pragma once

#include "utils/peer_text.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <stdexcept>

namespace solvane {

// An HTTP status outside 200-299 from the account service, with the decoded (not decrypted) body. Its text
// holds only the part of the body a person may be shown; the whole body goes to the log where it arrives.
class ProxyHttpException : public std::runtime_error {
public:
    ProxyHttpException(int status, std::optional<nlohmann::ordered_json> body)
        : std::runtime_error(textFor(status, body).toStdString()), status_(status), body_(std::move(body)) {}

    int status() const { return status_; }
    const std::optional<nlohmann::ordered_json>& body() const { return body_; }
    QString text() const { return QString::fromStdString(what()); }

private:
    static QString textFor(int status, const std::optional<nlohmann::ordered_json>& body) {
        QString bodyText = QStringLiteral("null");
        if (body)
            bodyText = body->is_string() ? QString::fromStdString(body->get<std::string>())
                                         : QString::fromStdString(body->dump());
        return QStringLiteral("ProxyHttpException(%1): %2").arg(status).arg(shownPeerText(bodyText));
    }

    int status_;
    std::optional<nlohmann::ordered_json> body_;
};

} // namespace solvane
