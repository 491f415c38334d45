#include "network/trusted_certificates.h"

#include <QSslConfiguration>

namespace solvane {

QList<QSslCertificate> trustedCaCertificates(const QString& extraBundle) {
    auto certificates = QSslConfiguration::systemCaCertificates();
    if (!extraBundle.isEmpty())
        certificates += QSslCertificate::fromPath(extraBundle, QSsl::Pem);
    return certificates;
}

} // namespace solvane
