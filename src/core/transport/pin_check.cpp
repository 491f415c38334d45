/*
 * Decides whether a certificate carries the pinned key, treating an error while hashing it as a
 * mismatch instead of passing the exception on.
 */
#include "transport/pin_check.h"

#include "infra/log.h"
#include "transport/spki.h"

#include <exception>

namespace solvane {

bool pinMatches(const QSslCertificate& certificate, const QString& host, const std::optional<Pin>& pin) {
    if (certificate.isNull() || !pin || pin->host != host)
        return false;
    QString got;
    try {
        got = spkiSha256Base64(certificate.toDer());
    } catch (const std::exception& error) {
        log(QStringLiteral("SPX"),
            QStringLiteral("pin match check host=%1 failed: %2").arg(host, error.what()));
        return false;
    }
    // The Base64 texts are compared exactly, so a pin that differs only in letter case or padding
    // does not match.
    const bool ok = got == pin->sha;
    log(QStringLiteral("SPX"),
        QStringLiteral("pin match check host=%1 ok=%2 got=%3 expected=%4")
            .arg(host, ok ? QStringLiteral("true") : QStringLiteral("false"), got, pin->sha));
    return ok;
}

} // namespace solvane
