/*
 * Talks to the core's control API over HTTP and one WebSocket. initialize settles the port and
 * secret that the requests and modifyConfig need, and send turns timeouts, oversized answers and
 * missing responses into exceptions. For traffic, connectWebSocket opens a socket, listen attaches
 * the handlers, and handleDisconnect arms the timer that calls connectWebSocket again. monitoring_
 * governs this loop: stopTrafficMonitoring clears it before anything else, so that late events and
 * a pending handshake lead to no further attempt.
 */
#include "engine_control/clash_api_service.h"

#include "engine_control/clash_api_json.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "infra/reply_size_limit.h"
#include "infra/secure_store.h"
#include "utils/peer_json.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <limits>

namespace solvane {
namespace {

using Json = nlohmann::ordered_json;

const QString kTag = QStringLiteral("ClashAPI");

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Percent-encodes a path segment or query value as UTF-8, leaving only unreserved characters.
QString encodeComponent(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

ClashApiService::ClashApiService(std::shared_ptr<PreferenceStore> preferences,
                                 std::shared_ptr<SecureStore> secureStore, Settings settings, Timing timing,
                                 QString host, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)), secureStore_(std::move(secureStore)),
      settings_(std::move(settings)), timing_(timing), host_(std::move(host)) {
    // Requests go straight to host_, whatever proxy the application or system has set. Managers
    // and sockets created elsewhere in this class need the same setting of their own.
    network_.setProxy(QNetworkProxy::NoProxy);
    // Starting a running timer restarts it, so several disconnect events in a row still lead to
    // one reconnect.
    reconnectTimer_.setSingleShot(true);
    connect(&reconnectTimer_, &QTimer::timeout, this, [this] {
        log(kTag, QStringLiteral("Attempting to reconnect..."));
        // The task is not awaited; it starts at once and runs on by itself. A failed handshake
        // ends in handleDisconnect, which arms this timer again.
        connectWebSocket();
    });
}

ClashApiService::~ClashApiService() {
    monitoring_ = false;
    reconnectTimer_.stop();
    // The sockets are children of this object and still exist after this body, so their signals
    // are cut off here and no handler runs during destruction.
    for (QWebSocket* socket : {connection_.data(), forgotten_.data()}) {
        if (socket)
            socket->disconnect(this);
    }
}

QCoro::Task<> ClashApiService::initialize() {
    const std::optional<qint64> storedPort = preferences_->getInt(portKey());
    const std::optional<QString> storedSecret = co_await secureStore_->read(secretKey());
    // Port and secret are taken only as a pair: if either is missing or unusable, both are chosen
    // anew.
    if (storedPort && *storedPort > 0 && *storedPort <= 65535 && storedSecret && !storedSecret->isEmpty()) {
        port_ = int(*storedPort);
        secret_ = *storedSecret;
        log(kTag, QStringLiteral("Loaded from cache: host=%1, port=%2").arg(host_).arg(*port_));
        co_return;
    }
    const int port = generateRandomPort();
    const QString secret = generateRandomSecret();
    preferences_->setInt(portKey(), port);
    co_await secureStore_->write(secretKey(), secret);
    // Set only after the secret has been written, so on a first start isInitialized() stays false
    // while the write is pending or if it throws.
    port_ = port;
    secret_ = secret;
    log(kTag, QStringLiteral("Generated new config: host=%1, port=%2").arg(host_).arg(port));
}

// Keeps the secret and changes only the port. Requests use the new port at once, but a
// configuration made earlier by modifyConfig still names the old one and has to be made again.
void ClashApiService::choosePort() {
    const int port = generateRandomPort();
    preferences_->setInt(portKey(), port);
    port_ = port;
    log(kTag, QStringLiteral("Chose new port: host=%1, port=%2").arg(host_).arg(port));
}

QString ClashApiService::modifyConfig(const QString& config) const {
    if (!isInitialized())
        throw ClashApiStateError("ClashApiService not initialized. Call initialize() first.");
    try {
        Json json = parsePeerJsonOrThrow(config);
        if (!json.is_object())
            throw ClashApiError("Configuration is not a JSON object");
        // Only a missing member is created. An existing "experimental" that is not an object, null
        // included, is an error and is not overwritten.
        if (!json.contains("experimental"))
            json["experimental"] = Json::object();
        Json& experimental = json["experimental"];
        if (!experimental.is_object())
            throw ClashApiError("Configuration member 'experimental' is not an object");
        experimental["clash_api"] =
            Json{{"external_controller", QStringLiteral("%1:%2").arg(host_).arg(*port_).toStdString()},
                 {"secret", secret_->toStdString()}};
        return QString::fromStdString(json.dump());
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("Failed to modify config: %1").arg(errorText(e)));
        throw;
    }
}

QUrl ClashApiService::getBaseUrl() const {
    if (!port_)
        throw ClashApiStateError("ClashApiService not initialized");
    return QUrl(QStringLiteral("http://%1:%2").arg(host_).arg(*port_));
}

QList<QPair<QByteArray, QByteArray>> ClashApiService::getHeaders() const {
    if (!secret_)
        throw ClashApiStateError("ClashApiService not initialized");
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + secret_->toUtf8()},
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
}

int ClashApiService::generateRandomPort() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        // bounded() excludes its limit, so it yields 0 to 56535 and the port lies between 9000 and
        // 65535.
        const int port = 9000 + int(QRandomGenerator::system()->bounded(56536u));
        QTcpServer probe;
        // Listening shows that the port is free at this moment. The probe releases it again before
        // returning, so another program can still take it before the core does.
        if (probe.listen(QHostAddress::LocalHost, quint16(port))) {
            probe.close();
            return port;
        }
    }
    return 9090;
}

QString ClashApiService::generateRandomSecret() {
    static const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString secret;
    secret.reserve(32);
    for (int i = 0; i < 32; ++i)
        secret.append(alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size())))));
    return secret;
}

// Sends one request and waits for its whole answer. Any HTTP status is returned as an Answer, so
// callers must judge it themselves; exceptions stand for a timeout, an oversized answer, no HTTP
// response or a missing initialize. The parameters are taken by value because the coroutine can
// outlive the caller's temporaries. A given `network` must live until the task has finished.
QCoro::Task<ClashApiService::Answer> ClashApiService::send(QByteArray verb, QUrl url, QByteArray body,
                                                           std::chrono::milliseconds limit, QString what,
                                                           QNetworkAccessManager* network) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : getHeaders())
        request.setRawHeader(name, value);
    // A redirect comes back as its 3xx status instead of being followed, so the bearer secret is
    // not sent on to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // deleteLater is used because the coroutine may resume inside a signal of this very reply,
    // where deleting it directly would be unsafe. The deleter runs on every way out, exceptions
    // included.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        (network ? network : &network_)->sendCustomRequest(request, verb, body),
        [](QNetworkReply* r) { r->deleteLater(); });

    bool timedOut = false;
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    QNetworkReply* const raw = reply.get();
    const ReplySizeLimit sizeLimit(raw, kMaxAnswerBytes);
    // abort() makes the reply finish, which ends the wait below; the flag then tells this case
    // from an ordinary network error.
    connect(&limitTimer, &QTimer::timeout, raw, [&timedOut, raw] {
        timedOut = true;
        raw->abort();
    });
    limitTimer.start(limit);
    co_await qCoro(raw).waitForFinished();
    limitTimer.stop();

    // The time and size limits are tested before the status, because a reply cut off halfway may
    // already carry status 200 with only part of its body.
    if (timedOut)
        throw TimeoutError(QStringLiteral("%1 timed out after %2 ms").arg(what).arg(limit.count()));
    if (sizeLimit.exceeded())
        throw ClashApiError(QStringLiteral("%1: the answer is larger than %2")
                                .arg(what, sizeLimit.limitText())
                                .toStdString());
    // No status means that no HTTP response arrived, for example because the connection was
    // refused. An error status such as 404 is present and is returned as an Answer.
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw ClashApiError(raw->errorString().toStdString());
    co_return Answer{status.toInt(), raw->readAll()};
}

// Repeats GET /version until one attempt succeeds. With the default timing, 20 attempts that all
// time out take 20 x 2 s plus 19 pauses of 1 s, 59 s in total.
QCoro::Task<bool> ClashApiService::healthCheck(std::function<bool()> abandoned) {
    const int total = timing_.healthCheckAttempts;
    for (int attempt = 1; attempt <= total; ++attempt) {
        // Asked only at the start of an attempt, so a running request or pause ends first.
        if (abandoned && abandoned())
            co_return false;
        try {
            QUrl url = getBaseUrl();
            url.setPath(QStringLiteral("/version"));
            const Answer answer =
                co_await send("GET", url, {}, timing_.healthCheckTimeout, QStringLiteral("Health check"));
            if (answer.status != 200)
                continue;
            // versionTextOf parses the body, so a 200 with malformed JSON throws here and counts
            // as a failed attempt.
            log(kTag, QStringLiteral("Health check OK: version=%1").arg(versionTextOf(answer.body)));
            co_return true;
        } catch (const std::exception& e) {
            log(kTag, QStringLiteral("Health check attempt %1/%2 failed: %3")
                          .arg(attempt)
                          .arg(total)
                          .arg(errorText(e)));
        }
        // The pause stands after the handler because co_await is not allowed inside a catch block.
        // The last attempt has no pause after it.
        if (attempt < total)
            co_await delay(timing_.healthCheckPause);
    }
    co_return false;
}

QCoro::Task<bool> ClashApiService::ping(std::chrono::milliseconds limit) {
    try {
        QUrl url = getBaseUrl();
        url.setPath(QStringLiteral("/version"));
        // Lives in the coroutine frame and so outlasts the request that uses it.
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        const Answer answer = co_await send("GET", url, {}, limit, QStringLiteral("Ping"), &network);
        // Only the status counts; unlike in healthCheck, the body is not parsed.
        co_return answer.status == 200;
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("Ping failed: %1").arg(errorText(e)));
        co_return false;
    }
}

QCoro::Task<> ClashApiService::startTrafficMonitoring() {
    if (connection_) {
        log(kTag, QStringLiteral("Traffic monitoring already started"));
        co_return;
    }
    monitoring_ = true;
    reconnectAttempts_ = 0;
    // Finishes after the first handshake, whether it succeeded or not. A failure is not reported
    // to the caller; handleDisconnect schedules the next try.
    co_await connectWebSocket();
}

QCoro::Task<> ClashApiService::connectWebSocket() {
    // The timer can fire after monitoring has ended: if a directly connected trafficLost slot
    // stops monitoring, handleDisconnect still starts the timer afterwards, and this test ends
    // that attempt.
    if (!monitoring_)
        co_return;
    QPointer<QWebSocket> socket;
    // Collects the outcome of the handshake from whichever source reports it: connected, error,
    // disconnected, the time limit, an exception or a stop. An empty text means success, any other
    // text is the reason for the failure.
    Completion<QString> opened;
    try {
        QUrl address = getBaseUrl();
        address.setScheme(QStringLiteral("ws"));
        address.setPath(QStringLiteral("/traffic"));
        QNetworkRequest request(address);
        for (const auto& [name, value] : getHeaders())
            request.setRawHeader(name, value);
        log(kTag, QStringLiteral("Connecting to traffic WebSocket: %1").arg(address.toString()));

        discardSocket(forgotten_);
        socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        socket->setProxy(QNetworkProxy::NoProxy);
        // A larger message closes the connection (code 1009); it is then connected again like any lost one.
        socket->setMaxAllowedIncomingMessageSize(kMaxTrafficMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxTrafficMessageBytes);
        // Gives stopTrafficMonitoring a handle to end the wait below at once instead of leaving it
        // to the time limit.
        pendingOpen_ = opened;
        QWebSocket* raw = socket.data();
        connect(raw, &QWebSocket::connected, this, [opened]() mutable { opened.setValue(QString()); });
        connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [opened, raw](QAbstractSocket::SocketError) mutable { opened.setValue(raw->errorString()); });
        connect(raw, &QWebSocket::disconnected, this, [opened, raw]() mutable {
            // UnknownSocketError is also the value of a socket that has recorded no error, so its
            // error text would explain nothing.
            opened.setValue(raw->error() == QAbstractSocket::UnknownSocketError
                                ? QStringLiteral("Connection closed during the handshake")
                                : raw->errorString());
        });
        // With the socket as context, the callback is dropped when the socket is deleted first.
        QTimer::singleShot(timing_.requestTimeout, raw, [opened, limit = timing_.requestTimeout]() mutable {
            opened.setValue(QStringLiteral("WebSocket handshake timed out after %1 ms").arg(limit.count()));
        });
        raw->open(request);
    } catch (const std::exception& e) {
        opened.setValue(errorText(e));
    }

    const QString failure = co_await opened;
    // Everything is tested again because monitoring may have been stopped, or the socket deleted,
    // during the wait.
    if (failure.isEmpty() && socket && monitoring_) {
        // Removes the handshake handlers before listen attaches the lasting ones.
        socket->disconnect(this);
        connection_ = socket;
        reconnectAttempts_ = 0;
        reconnectTimer_.stop();
        listen(socket);
        log(kTag, QStringLiteral("Traffic monitoring started"));
        co_return;
    }
    discardSocket(socket);
    log(kTag, QStringLiteral("Failed to start traffic monitoring: %1")
                  .arg(failure.isEmpty() ? QStringLiteral("Traffic monitoring stopped") : failure));
    // This socket never became connection_, so null is passed: a retry is scheduled if monitoring
    // is still on, but trafficLost is not emitted.
    handleDisconnect(nullptr);
}

void ClashApiService::listen(QWebSocket* socket) {
    connect(socket, &QWebSocket::textMessageReceived, this, &ClashApiService::handleTrafficMessage);
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) {
                log(kTag, QStringLiteral("WebSocket error: %1").arg(socket->errorString()));
                handleDisconnect(socket);
            });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        log(kTag, QStringLiteral("WebSocket connection closed"));
        handleDisconnect(socket);
    });
}

// An unreadable message is logged and dropped; the connection stays open and the next sample is
// handled as usual.
void ClashApiService::handleTrafficMessage(const QString& text) {
    ClashTrafficData sample;
    try {
        sample = trafficSampleOf(text);
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("Failed to parse traffic data: %1").arg(errorText(e)));
        return;
    }
    emit trafficStream(sample);
}

// Runs for failed handshakes (null) and for lost connections. One loss can call it twice, through
// error and then disconnected: the first call moves the socket to forgotten_ and emits
// trafficLost, the second no longer finds it in connection_, so it only raises the counter and
// restarts the timer.
void ClashApiService::handleDisconnect(QWebSocket* socket) {
    // A lost connection stays alive (forgotten) so that its closing events still arrive, until the next
    // connect or stop discards it.
    const bool lost = socket && socket == connection_;
    if (lost) {
        discardSocket(forgotten_);
        forgotten_ = socket;
        connection_ = nullptr;
    }
    if (!monitoring_) {
        log(kTag, QStringLiteral("Not monitoring, skip reconnect"));
        return;
    }
    if (lost)
        emit trafficLost();
    ++reconnectAttempts_;
    // Counted as a floating-point number so that delays below a second show in the log: 500 ms
    // reads 0.5.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::duration<double>>(timing_.reconnectDelay).count();
    log(kTag, QStringLiteral("Scheduling reconnect (attempt %1) in %2 seconds...")
                  .arg(reconnectAttempts_)
                  .arg(seconds));
    reconnectTimer_.start(timing_.reconnectDelay);
}

// Drops a socket without any handler of this object hearing of it; an empty pointer is ignored.
// The caller's own pointer is cleared, which is why it is passed by reference.
void ClashApiService::discardSocket(QPointer<QWebSocket>& socket) {
    if (!socket)
        return;
    QWebSocket* raw = socket.data();
    socket = nullptr;
    // Must come before abort(), whose disconnected signal would otherwise reach handleDisconnect
    // and schedule a reconnect.
    raw->disconnect(this);
    raw->abort();
    // Deletion is deferred because this can run inside one of the socket's own signals.
    raw->deleteLater();
}

QCoro::Task<> ClashApiService::stopTrafficMonitoring() {
    // Cleared before pendingOpen_ is completed below, so that the woken connectWebSocket sees the
    // stop, discards its socket and schedules nothing.
    monitoring_ = false;
    reconnectAttempts_ = 0;
    reconnectTimer_.stop();
    pendingOpen_.setValue(QStringLiteral("Traffic monitoring stopped"));
    // connection_ is emptied before the wait below, so a start requested while the old socket is
    // closing is not turned away as already started.
    if (QPointer<QWebSocket> socket = std::exchange(connection_, nullptr)) {
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            Completion<void> closed;
            // Connected before close() is called, so that the signal cannot be missed. The timer
            // completes the same wait, so a peer that never finishes closing cannot hold up the
            // stop.
            connect(socket.data(), &QWebSocket::disconnected, this,
                    [closed]() mutable { closed.setValue(); });
            QTimer::singleShot(timing_.requestTimeout, this, [closed]() mutable { closed.setValue(); });
            socket->close();
            co_await closed;
        }
        discardSocket(socket);
    }
    discardSocket(forgotten_);
    log(kTag, QStringLiteral("Traffic monitoring stopped"));
}

QCoro::Task<> ClashApiService::selectOutbound(QString outboundTag) {
    const QString group = selectorGroup();
    try {
        // The URL is assembled in encoded form because the group name is not ASCII, and an encoded
        // "/" in a name must stay within its path segment. After encoding only ASCII remains, so
        // toLatin1 loses nothing.
        const QUrl url = QUrl::fromEncoded(
            (getBaseUrl().toString() + QStringLiteral("/proxies/") + encodeComponent(group)).toLatin1(),
            QUrl::StrictMode);
        // The inner pair starts with a string, so the library builds an object, {"name": "..."},
        // rather than an array.
        const QByteArray body = QByteArray::fromStdString(Json{{"name", outboundTag.toStdString()}}.dump());
        const Answer answer =
            co_await send("PUT", url, body, timing_.requestTimeout, QStringLiteral("selectOutbound"));
        if (answer.status != 204 && answer.status != 200)
            throw ClashApiError(QStringLiteral("Failed to select outbound: %1 %2")
                                    .arg(answer.status)
                                    .arg(QString::fromUtf8(answer.body))
                                    .toStdString());
        log(kTag, QStringLiteral("Selected outbound: %1 -> %2").arg(group, outboundTag));
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("selectOutbound failed: %1").arg(errorText(e)));
        throw;
    }
    // The node has already been switched here, so a failure to close connections is only logged;
    // passing it on would report the switch itself as failed.
    try {
        co_await closeAllConnections();
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("Warning: Failed to close connections: %1").arg(errorText(e)));
    }
}

QCoro::Task<> ClashApiService::closeAllConnections() {
    try {
        QUrl url = getBaseUrl();
        url.setPath(QStringLiteral("/connections"));
        const Answer answer =
            co_await send("DELETE", url, {}, timing_.requestTimeout, QStringLiteral("closeAllConnections"));
        if (answer.status != 204 && answer.status != 200)
            throw ClashApiError(QStringLiteral("Failed to close connections: %1 %2")
                                    .arg(answer.status)
                                    .arg(QString::fromUtf8(answer.body))
                                    .toStdString());
        log(kTag, QStringLiteral("All connections closed"));
    } catch (const std::exception& e) {
        // Logged and passed on: selectOutbound swallows the exception, while direct callers have
        // to handle it.
        log(kTag, QStringLiteral("closeAllConnections failed: %1").arg(errorText(e)));
        throw;
    }
}

QCoro::Task<int> ClashApiService::testProxyDelay(QString name) {
    try {
        // Both the name and the test URL are encoded, since a "/", "?" or "&" in them would
        // otherwise change the request. The query names 10000 ms, but send gives up after
        // delayTestTimeout, 6000 ms by default, so the shorter limit decides.
        const QString address = getBaseUrl().toString() + QStringLiteral("/proxies/") +
                                encodeComponent(name) + QStringLiteral("/delay?url=") +
                                encodeComponent(settings_.delayTestUrl) + QStringLiteral("&timeout=10000");
        // A connection of its own: a shared manager sends at most six requests to one host at a time and
        // queues the rest, whose time limit would run out before they were even sent.
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        const Answer answer =
            co_await send("GET", QUrl::fromEncoded(address.toLatin1(), QUrl::StrictMode), {},
                          timing_.delayTestTimeout, QStringLiteral("Delay test"), &network);
        if (answer.status == 200) {
            // A 200 without a usable delay, for instance a delay of 0, falls through to the
            // failure log and gives -1 like any other status.
            if (const auto delayMs = delayOf(answer.body)) {
                log(kTag, QStringLiteral("Proxy %1 delay: %2ms").arg(name).arg(*delayMs));
                co_return *delayMs;
            }
        }
        log(kTag, QStringLiteral("Proxy %1 delay test failed: %2").arg(name).arg(answer.status));
        co_return -1;
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("testProxyDelay failed for %1: %2").arg(name, errorText(e)));
        co_return -1;
    }
}

} // namespace solvane
