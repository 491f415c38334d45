#pragma once

#include "config/settings.h"
#include "engine_control/clash_traffic_data.h"
#include "infra/coro.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QWebSocket;

namespace solvane {

class PreferenceStore;
class SecureStore;

// The service is used before initialize() has chosen its port and secret.
class ClashApiStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The control API answered a request with an unexpected status, or could not be reached.
class ClashApiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Counts and time limits of ClashApiService; the defaults are the production values, tests shrink them.
struct ClashApiTiming {
    int healthCheckAttempts = 20;
    std::chrono::milliseconds healthCheckTimeout{2000};
    std::chrono::milliseconds healthCheckPause{1000};
    std::chrono::milliseconds reconnectDelay{5000};
    std::chrono::milliseconds delayTestTimeout{6000};
    // Limit of the node switch, of closing connections and of the traffic WebSocket's handshake, so a stalled
    // API falls back or is retried instead of hanging.
    std::chrono::milliseconds requestTimeout{10000};
};

// Client of the core's local Clash-compatible control API: chooses and remembers its port and secret, writes
// them into every configuration, checks the API after a start, streams live traffic, switches the node of the
// selector group, closes connections and measures outbound delays.
class ClashApiService : public QObject {
    Q_OBJECT
public:
    using Timing = ClashApiTiming;

    static QString selectorGroup() { return QStringLiteral("节点选择"); }
    static QString portKey() { return QStringLiteral("clash_api_port"); }
    static QString secretKey() { return QStringLiteral("clash_api_secret"); }

    ClashApiService(std::shared_ptr<PreferenceStore> preferences, std::shared_ptr<SecureStore> secureStore,
                    Settings settings, Timing timing = Timing(), QString host = QStringLiteral("127.0.0.1"),
                    QObject* parent = nullptr);
    ~ClashApiService() override;

    const QString& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    bool isInitialized() const { return port_.has_value() && secret_.has_value(); }
    const Timing& timing() const { return timing_; }

    // Loads the remembered port and secret, or chooses and remembers new ones.
    QCoro::Task<> initialize();
    // Chooses and remembers a new port, for when the remembered one has been taken by another program.
    void choosePort();
    // The configuration with `experimental.clash_api` set to this service's controller and secret; member
    // order is kept. Throws ClashApiStateError before initialize(), and the parse error for a text that is
    // not a JSON object.
    QString modifyConfig(const QString& config) const;
    // True once GET /version answers 200; false after all attempts, or as soon as `abandoned` says the
    // answer is no longer wanted. Never fails.
    QCoro::Task<bool> healthCheck(std::function<bool()> abandoned = {});
    // One GET /version on a connection of its own, so that it never queues behind other requests: true when
    // it answers 200 within `limit`. Never fails.
    QCoro::Task<bool> ping(std::chrono::milliseconds limit);
    QCoro::Task<> startTrafficMonitoring();
    QCoro::Task<> stopTrafficMonitoring();
    // Selects `outboundTag` in the selector group, then closes all open connections.
    QCoro::Task<> selectOutbound(QString outboundTag);
    QCoro::Task<> closeAllConnections();
    // The delay of the named outbound in milliseconds, or -1. Never fails.
    QCoro::Task<int> testProxyDelay(QString name);

    QUrl getBaseUrl() const;
    QList<QPair<QByteArray, QByteArray>> getHeaders() const;
    // A free port from 9000 to 65535 on 127.0.0.1, chosen by the secure generator (9090 if ten tries fail).
    static int generateRandomPort();
    // 32 characters from [a-zA-Z0-9], chosen by the secure generator.
    static QString generateRandomSecret();

    // The largest control-API answer and traffic-stream message taken; a larger one is an error and its
    // connection is closed.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
    static constexpr qint64 kMaxTrafficMessageBytes = 64 * 1024;

signals:
    // The traffic stream: one signal per sample received while monitoring.
    void trafficStream(solvane::ClashTrafficData sample);
    // The traffic connection was lost while monitoring (it is being reconnected): the core may be gone.
    void trafficLost();

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    // Through `network` when given, else the service's own manager.
    QCoro::Task<Answer> send(QByteArray verb, QUrl url, QByteArray body, std::chrono::milliseconds limit,
                             QString what, QNetworkAccessManager* network = nullptr);
    QCoro::Task<> connectWebSocket();
    void handleDisconnect(QWebSocket* socket);
    void handleTrafficMessage(const QString& text);
    void listen(QWebSocket* socket);
    void discardSocket(QPointer<QWebSocket>& socket);

    std::shared_ptr<PreferenceStore> preferences_;
    std::shared_ptr<SecureStore> secureStore_;
    Settings settings_;
    Timing timing_;
    QString host_;
    std::optional<int> port_;
    std::optional<QString> secret_;
    QNetworkAccessManager network_;

    QPointer<QWebSocket> connection_; // the traffic connection, while connected
    QPointer<QWebSocket> forgotten_;  // the last lost connection, until the next connect or stop
    Completion<QString> pendingOpen_; // outcome of the handshake in progress ("" when it succeeded)
    QTimer reconnectTimer_;
    int reconnectAttempts_ = 0;
    bool monitoring_ = false;
};

} // namespace solvane
