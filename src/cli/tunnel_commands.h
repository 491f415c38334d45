#pragma once

#include "connection/connection_controller.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>
#include <QTextStream>

#include <optional>

namespace solvane {
class ClientContext;
enum class EdgeSearchOutcome;
} // namespace solvane

namespace solvane::cli {

// The control-API address of a tunnel that answers on the remembered address (one run by another process).
QCoro::Task<std::optional<QString>> runningTunnelAddress(ClientContext& context);

// The commands that run the tunnel from a terminal: the edge optimisation, a foreground connection and a
// latency table of every node. Each expects a logged-in, preloaded account.
class TunnelCommands {
public:
    TunnelCommands(ClientContext& context, QTextStream& out, QTextStream& err, bool json);

    // Fails also when no port found an edge.
    QCoro::Task<int> optimize();
    // Stays in the foreground until SIGINT or SIGTERM, then stops the engine; a signal before the tunnel is
    // up cancels the optimisation or the start (Interrupted). Prints a line whenever the tunnel is lost,
    // restored or given up (EngineFailure).
    QCoro::Task<int> connect(QString node);
    QCoro::Task<int> latency();

private:
    using Json = nlohmann::ordered_json;

    // Runs the edge optimisation with a progress display on standard error, where it also says when no port
    // found an edge; none when no engine configuration came of it.
    QCoro::Task<std::optional<EdgeSearchOutcome>> optimizeWithProgress();
    // Whether a tunnel started by another process answers on the remembered control-API address.
    QCoro::Task<bool> tunnelAlreadyUp();
    // Starts the engine, printing the connection's notices; false when it failed.
    QCoro::Task<bool> startTunnel();
    QString localProxyAddress() const;
    // The line printed when the running tunnel changes state; empty for states that print nothing.
    static QString stateLine(ConnectionController::State state, const QString& failureReason);
    void print(const Json& json, const QString& text);
    void error(const QString& text);

    ClientContext& context_;
    QTextStream& out_;
    QTextStream& err_;
    bool json_;
    bool terminal_;
};

} // namespace solvane::cli
