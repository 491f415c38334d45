/*
 * Turns loopback sockets into parsed requests and scripted JSON answers. Each accepted socket
 * feeds serve(), which gathers bytes in a property of that socket until head and body are
 * complete, records the request and then runs the script. An answer is followed by a close, so a
 * client needs a new connection for its next request.
 */
#include "scripted_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace solvane::test {

ScriptedHttpServer::ScriptedHttpServer(Script script) : script_(std::move(script)) {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void ScriptedHttpServer::serve(QTcpSocket* socket) {
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's CR LF CR LF: with the head ending at 50 and a length of 20,
    // nothing is served before 74 bytes are there.
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    socket->setProperty("buffer", QByteArray());
    requests_.append(request);

    // The request is recorded before the script runs, so requests() also holds those that get no
    // answer.
    const std::optional<Response> response = script_(request);
    if (!response)
        return;
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response->status) + " Scripted\r\n";
    answer += "Content-Type: application/json\r\nConnection: close\r\n";
    answer += "Content-Length: " + QByteArray::number(response->body.size()) + "\r\n\r\n" + response->body;
    socket->write(answer);
    socket->disconnectFromHost();
}

} // namespace solvane::test
