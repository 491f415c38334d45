#pragma once

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>

namespace solvane {

// The CA certificates a TLS client is to trust explicitly. Without an extra bundle: none, and the client
// keeps the platform's store, which the TLS backend consults certificate by certificate as handshakes need
// them. With the PEM bundle at `extraBundle`: the platform's whole store plus the bundle's, since a list set
// on a client replaces the platform's. Reading and parsing the whole store costs a good part of a second and
// a few megabytes, so it happens on first use only, once per process and bundle file (a bundle changed on
// disk is read again), and is shared by every TLS client.
QList<QSslCertificate> trustedCaCertificates(const QString& extraBundle);

// The same list without holding up the caller's event loop: a read not yet started runs on a worker thread of
// the global pool, and the caller resumes when it is done.
QCoro::Task<QList<QSslCertificate>> trustedCaCertificatesAsync(QString extraBundle);

} // namespace solvane
