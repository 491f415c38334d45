/*
 * The constructor makes a certificate, starts listening and writes that same certificate out as
 * the bundle a client needs to trust it. From then on the work is driven by Qt signals, so the
 * thread owning the server must run its event loop. The status and body are read at the moment a
 * request is answered, so a test can change them between requests.
 */
#pragma once

// A one-route HTTPS/1.1 responder on 127.0.0.1 for the DoH tests: answers every request with the status and
// body it is given and records the request lines.

#include "test_certificates.h"

#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

namespace solvane::test {

class TinyHttpsServer {
public:
    TinyHttpsServer() : certificate_(makeCertificate("127.0.0.1", 2, "IP:127.0.0.1")) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(certificate_.certificatePem, QSsl::Pem));
        configuration.setPrivateKey(QSslKey(certificate_.keyPem, QSsl::Ec, QSsl::Pem));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(configuration);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
        // Port 0 lets the system pick a free port, which is why hostAndPort asks the server for
        // the real one.
        server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QFile bundle(dir_.filePath(QStringLiteral("ca.pem")));
        bundle.open(QIODevice::WriteOnly);
        bundle.write(certificate_.certificatePem);
    }

    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    QString caBundle() const { return dir_.filePath(QStringLiteral("ca.pem")); }

    int status = 200;
    QByteArray body;
    QList<QByteArray> requestLines;

private:
    void accept() {
        while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
            // A request head may arrive in several pieces, so each connection collects its bytes
            // in its own buffer, kept alive by the lambda that holds it.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (!buffer->contains("\r\n\r\n"))
                    return;
                requestLines.append(buffer->left(buffer->indexOf("\r\n")));
                socket->write("HTTP/1.1 " + QByteArray::number(status) +
                              " X\r\nContent-Type: application/dns-json\r\n"
                              "Connection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
                // Qt sends the bytes still waiting to be written before it closes the connection,
                // so the answer is not cut off.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    TestCertificate certificate_;
    QSslServer server_;
    QTemporaryDir dir_;
};

} // namespace solvane::test
