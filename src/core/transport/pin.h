#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>

namespace solvane {

// One pinned endpoint of the account service: the IPv4 address to connect to, the host presented as TLS
// server name and ":authority", and the Base64 SHA-256 of the server key's subjectPublicKeyInfo.
struct Pin {
    QString ip;
    QString host;
    QString sha;

    bool operator==(const Pin&) const = default;

    nlohmann::ordered_json toJson() const;
    QString toJsonText() const;

    // A pin when `value` is an object whose "ip", "host" and "sha" are present and not null; numbers become
    // their decimal text.
    static std::optional<Pin> from(const nlohmann::ordered_json& value);
    static std::optional<Pin> fromJsonText(const QString& text);
    // The pins among the elements of `list`, in order (elements that are not pins are left out); empty
    // unless `list` is an array.
    static QList<Pin> listFrom(const nlohmann::ordered_json& list);
};

} // namespace solvane
