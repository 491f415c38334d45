#pragma once

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>

namespace solvane {

// The platform's trusted CA certificates plus those of the PEM bundle at `extraBundle` (none when empty).
// Reading and parsing the system's store costs a good part of a second, so the list is read once per process
// and bundle file (a bundle changed on disk is read again) and shared by every TLS client.
QList<QSslCertificate> trustedCaCertificates(const QString& extraBundle);

// The same list without holding up the caller's event loop: a read not yet started runs on a worker thread of
// the global pool, and the caller resumes when it is done.
QCoro::Task<QList<QSslCertificate>> trustedCaCertificatesAsync(QString extraBundle);

// Starts reading that list on a worker thread of the global pool, so that the first TLS connection finds it
// ready; a later trustedCaCertificates() waits for the read instead of starting its own.
void preloadTrustedCaCertificates(const QString& extraBundle);

} // namespace solvane
