/*
 * Joins percent-encoded pairs in the container's order: key "a b" with value "1&2" becomes
 * a%20b=1%262, and no pairs give an empty result.
 */
#include "transport/query_encoding.h"

#include <QUrl>

namespace solvane {

QByteArray encodeQuery(const QueryParams& query) {
    QByteArray out;
    for (const auto& [key, value] : query) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key);
        out += '=';
        out += QUrl::toPercentEncoding(value);
    }
    return out;
}

} // namespace solvane
