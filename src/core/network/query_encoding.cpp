#include "network/query_encoding.h"

namespace solvane {

namespace {

bool isUnreserved(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'.' || c == u'_' || c == u'~';
}

// Percent-encodes `text` as QUrl::toPercentEncoding does (everything but the unreserved characters, as
// UTF-8), without a detour through a temporary for the common all-unreserved text.
void appendPercentEncoded(QByteArray& out, const QString& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
            continue;
        }
        // The rest of the text goes the general way: UTF-8 (surrogate pairs included), then bytes.
        for (const char byte : text.mid(i).toUtf8()) {
            if (isUnreserved(static_cast<uchar>(byte))) {
                out += byte;
            } else {
                out += '%';
                out += kHex[static_cast<uchar>(byte) >> 4];
                out += kHex[static_cast<uchar>(byte) & 0x0f];
            }
        }
        return;
    }
}

} // namespace

QByteArray encodeQuery(const QueryParams& query) {
    qsizetype length = 0;
    for (const auto& [key, value] : query)
        length += key.size() + value.size() + 2;
    QByteArray out;
    out.reserve(length);
    for (const auto& [key, value] : query) {
        if (!out.isEmpty())
            out += '&';
        appendPercentEncoded(out, key);
        out += '=';
        appendPercentEncoded(out, value);
    }
    return out;
}

} // namespace solvane
