#pragma once

#include "transport/pin.h"

#include <QSslCertificate>
#include <QString>

#include <optional>

namespace solvane {

// True when the certificate's public key hashes to `pin.sha` and the pin's host is `host`. Logs the
// comparison (hashes and host only). No certificate or no pin gives false.
bool pinMatches(const QSslCertificate& certificate, const QString& host, const std::optional<Pin>& pin);

} // namespace solvane
