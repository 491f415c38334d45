/*
 * Aborts a network reply once its progress signal shows more bytes than allowed.
 */
#include "infra/reply_size_limit.h"

namespace solvane {

ReplySizeLimit::ReplySizeLimit(QNetworkReply* reply, qint64 maxBytes) : maxBytes_(maxBytes) {
    // The lambda shares ownership of the flag, so it may run after this object is gone.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [exceeded = exceeded_, reply, maxBytes](qint64 received, qint64 total) {
                         if (!*exceeded && (received > maxBytes || total > maxBytes)) {
                             *exceeded = true;
                             // The flag is set before this call because abort emits finished,
                             // whose handlers may ask exceeded().
                             reply->abort();
                         }
                     });
}

QString ReplySizeLimit::limitText() const {
    constexpr qint64 kMiB = 1024 * 1024;
    return maxBytes_ % kMiB == 0 ? QStringLiteral("%1 MiB").arg(maxBytes_ / kMiB)
                                 : QStringLiteral("%1 KiB").arg(maxBytes_ / 1024);
}

} // namespace solvane
