#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

#include <functional>
#include <optional>

namespace solvane::test {

// A minimal HTTP/1.1 responder on 127.0.0.1 that plays a scripted control API: it records every request and
// answers it with whatever the script returns (no answer at all keeps the connection silent).
class ScriptedHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target;                     // path and query, as sent
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray body;
    };
    using Script = std::function<std::optional<Response>(const Request&)>;

    explicit ScriptedHttpServer(Script script);

    quint16 port() const { return server_.serverPort(); }
    const QList<Request>& requests() const { return requests_; }

private:
    void serve(QTcpSocket* socket);

    Script script_;
    QTcpServer server_;
    QList<Request> requests_;
};

} // namespace solvane::test
