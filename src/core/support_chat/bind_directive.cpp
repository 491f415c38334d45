/*
 * Turns a chat message into operator-signed pins: bindPayloadOf strips the prefix and decodes
 * Base64, UTF-8 and JSON in turn, then signedBindPins checks the signature before it parses the
 * signed text.
 */
#include "support_chat/bind_directive.h"

#include "common/bind_signature.h"
#include "utils/peer_json.h"

#include <QByteArray>
#include <QStringDecoder>

namespace solvane {
namespace {

// Strict standard Base64 (RFC 4648): the alphabet, padding only at the end, a length that is a multiple of 4.
std::optional<QByteArray> strictBase64(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 127)
            return std::nullopt;
    const auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The decoder alone accepts missing padding: "QUI" has 3 characters and fails here, while
    // "QUI=" yields "AB".
    if (!result || text.size() % 4 != 0)
        return std::nullopt;
    return *result;
}

} // namespace

std::optional<nlohmann::ordered_json> bindPayloadOf(const QString& content) {
    if (!content.startsWith(QStringLiteral("bind:")))
        return std::nullopt;
    const auto bytes = strictBase64(content.mid(5).trimmed());
    if (!bytes)
        throw std::invalid_argument("FormatException: Invalid Base64 payload");
    // Stateless makes a sequence cut off at the end count as an error. The conversion to QString
    // runs the decoding, so hasError is meaningful only after it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError())
        throw std::invalid_argument("FormatException: Invalid UTF-8 payload");
    return parsePeerJsonOrThrow(text);
}

nlohmann::ordered_json signedBindPins(const nlohmann::ordered_json& payload, const QString& publicKey) {
    if (publicKey.trimmed().isEmpty())
        throw BindDirectiveRefused("no operator key is configured");
    if (!payload.is_object() || !payload.contains("pins") || !payload.at("pins").is_string() ||
        !payload.contains("signature") || !payload.at("signature").is_string())
        throw BindDirectiveRefused("not signed");
    // The signature covers this exact text, so the same string is verified first and parsed
    // afterwards, never a re-serialised form.
    const std::string& pins = payload.at("pins").get_ref<const std::string&>();
    if (!protocol::bindPinsSignatureVerifies(publicKey.trimmed().toStdString(), pins,
                                             payload.at("signature").get_ref<const std::string&>()))
        throw BindDirectiveRefused("the signature does not verify with the operator's key");
    return parsePeerJsonOrThrow(std::string_view(pins));
}

} // namespace solvane
