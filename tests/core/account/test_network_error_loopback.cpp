// The formatter reading failures the pinned transport really reports, each provoked on loopback.
#include "account/network_error_formatter.h"
#include "support/wait.h"
#include "transport/pinned_h2_http_client.h"
#include "transport/pinned_ip_h2_connection_manager.h"
#include "transport/transport_error.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace solvane;
using namespace solvane::test;

namespace {

// A listener that either closes every connection at once or holds it without a word.
class LoopbackPeer : public QObject {
public:
    // Closes makes a client lose its connection right after the connect. Silent lets the connect
    // succeed but sends nothing back, so the client's TLS handshake gets no reply and the attempt
    // ends by its time limit.
    enum class Manner { Closes, Silent };

    explicit LoopbackPeer(Manner manner) {
        // No port is passed, so the system assigns a free one, and port() reads it back for the
        // URLs.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this, manner] {
            // One signal may stand for several waiting connections, so the loop drains the queue
            // until nextPendingConnection returns null.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                if (manner == Manner::Closes)
                    socket->abort();
                else
                    held_.push_back(socket);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
    // These pointers do not own the sockets: each is a child of server_ and is deleted with it.
    std::vector<QTcpSocket*> held_;
};

// A port nothing listens on: taken, then released.
quint16 closedPort() {
    // The system picks the number, so the port was free a moment ago, and a connect after close()
    // is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Returns what the request threw, or a null pointer if it succeeded, which the test treats as a
// failure. The pool is new on each call, so no case reuses a connection of an earlier one.
std::exception_ptr failureOf(const QString& url) {
    auto pool = std::make_shared<PinnedIpH2ConnectionManager>(PinSource{}, nullptr);
    PinnedH2HttpClient client(pool);
    HttpRequest request;
    request.url = QUrl(url);
    request.connectTimeout = std::chrono::milliseconds(400);
    try {
        wait(client.send(std::move(request)));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The callback answers each query with an empty list, so no lookup of the test machine shapes the
// text. A text of one line would come back twice, on both sides of the bar.
QString firstAndLastLine(std::exception_ptr error) {
    const QString text = wait(NetworkErrorFormatter::format(
        error, QString(), {}, [](QString, QAbstractSocket::NetworkLayerProtocol) -> QCoro::Task<QStringList> {
            co_return QStringList{};
        }));
    const QStringList lines = text.split(QLatin1Char('\n'));
    return lines.first() + QLatin1Char('|') + lines.last();
}

} // namespace

TEST(NetworkErrorLoopback, EachRealTransportFailureGetsItsClassification) {
    LoopbackPeer closing(LoopbackPeer::Manner::Closes);
    LoopbackPeer silent(LoopbackPeer::Manner::Silent);
    struct Case {
        QString url;
        const char* text;
        const char* errLine; // how the transport's own text reaches the last line
    };
    // closedPort() runs while both listeners are still bound, so it cannot return one of their
    // ports. The .invalid domain is reserved and never resolves.
    const std::vector<Case> cases = {
        {QStringLiteral("https://127.0.0.1:%1/x").arg(closedPort()), "网络异常：连接被拒绝",
         "Err=SocketException: Connection refused (errno="},
        {QStringLiteral("https://127.0.0.1:%1/x").arg(closing.port()), "网络异常：连接被重置",
         "Err=SocketException: The remote host closed the connection"},
        {QStringLiteral("https://no-such-host.invalid/x"), "网络异常：DNS 解析失败",
         "Err=SocketException: Host not found"},
        {QStringLiteral("https://127.0.0.1:%1/x").arg(silent.port()), "网络异常：连接超时",
         "Err=SocketException: Connection timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const auto error = failureOf(c.url);
        ASSERT_TRUE(error);
        const QStringList parts = firstAndLastLine(error).split(QLatin1Char('|'));
        EXPECT_EQ(parts[0], QString::fromUtf8(c.text));
        // Only a prefix is compared because the tail varies: the refused case stops at "errno=",
        // whose number depends on the platform.
        EXPECT_TRUE(parts[1].startsWith(QString::fromUtf8(c.errLine))) << parts[1].toStdString();
    }
}
