#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace solvane {

// The platform's trusted CA certificates plus those of the PEM bundle at `extraBundle` (none when empty).
QList<QSslCertificate> trustedCaCertificates(const QString& extraBundle);

} // namespace solvane
