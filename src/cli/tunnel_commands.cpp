#include "tunnel_commands.h"

#include "account/vpn_server.h"
#include "app_data/app_data_controller.h"
#include "cli_app.h"
#include "client_context.h"
#include "config/settings.h"
#include "connection/connection_controller.h"
#include "connection/traffic_texts.h"
#include "engine_control/clash_api_service.h"
#include "engine_control/local_proxy.h"
#include "engine_control/singbox_service_adapter.h"
#include "engine_control/singbox_status_stream.h"
#include "infra/cancel_token.h"
#include "infra/coro.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "status_line.h"
#include "stop_signals.h"
#include "utils/lenient_json.h"
#include "utils/rule_files_manager.h"
#include "utils/terminal_text.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace solvane::cli {
namespace {

// How many delay tests run at the same time; 25 nodes are tested as 10, 10 and 5.
constexpr int kLatencyBatch = 10;

QString plain(const QString& text) {
    return terminalSafe(text);
}

} // namespace

// The terminal check looks at standard error because the live status is written there, so
// redirecting standard output does not disturb it.
TunnelCommands::TunnelCommands(ClientContext& context, QTextStream& out, QTextStream& err, bool json)
    : context_(context), out_(out), err_(err), json_(json), terminal_(isatty(STDERR_FILENO) != 0) {}

void TunnelCommands::print(const Json& json, const QString& text) {
    if (json_)
        out_ << QString::fromStdString(json.dump(2)) << '\n';
    else
        out_ << plain(text) << '\n';
    out_.flush();
}

// In JSON mode the error goes to the output stream, so a script parsing that stream gets an object
// on failure too.
void TunnelCommands::error(const QString& text) {
    if (json_) {
        Json json = Json::object();
        json["error"] = plain(text).toStdString();
        out_ << QString::fromStdString(json.dump(2)) << '\n';
        out_.flush();
        return;
    }
    err_ << plain(text) << '\n';
    err_.flush();
}

QCoro::Task<std::optional<EdgeSearchOutcome>> TunnelCommands::optimizeWithProgress() {
    AppDataController& appData = context_.appData();
    StatusLine line(err_, terminal_);
    // "[轮1] [2/3] TCP连接测试: 40/120" in either language: a stage's progress, drawn as a bar.
    static const QRegularExpression stageLine(
        QStringLiteral("^\\[[^\\]]+\\] \\[\\d+/\\d+\\] (.+): (\\d+)/(\\d+)$"));
    appData.onCFProgress = [this, &line](const QString& message) {
        const auto match = stageLine.match(message);
        if (terminal_ && match.hasMatch())
            line.update(QStringLiteral("%1 %2").arg(
                StatusLine::bar(match.captured(2).toInt(), match.captured(3).toInt()), plain(message)));
        else
            line.update(plain(message));
    };
    EdgeSearchOutcome outcome = EdgeSearchOutcome::NothingToSearch;
    try {
        outcome = co_await appData.performCFOptimization();
    } catch (...) {
        appData.onCFProgress = nullptr;
        line.finish();
        throw;
    }
    appData.onCFProgress = nullptr;
    line.finish();
    if (!appData.optimizedConfigJson())
        co_return std::nullopt;
    if (outcome == EdgeSearchOutcome::NoneFound) {
        err_ << QCoreApplication::translate("CliTunnel",
                                            "入口获取失败：没有端口找到可用入口，CDN 节点将无法连接")
             << '\n';
        err_.flush();
    }
    co_return outcome;
}

QCoro::Task<int> TunnelCommands::optimize() {
    const std::optional<EdgeSearchOutcome> outcome = co_await optimizeWithProgress();
    if (!outcome) {
        error(QCoreApplication::translate("CliTunnel", "入口优选失败，详见日志"));
        co_return Failure;
    }
    Json ports = Json::array();
    QStringList lines;
    for (const EdgePortChoice& choice : context_.appData().edgeChoices()) {
        Json entry = Json::object();
        entry["port"] = choice.port;
        entry["nodes"] = choice.nodes;
        entry["ip"] = choice.ip ? Json(choice.ip->toStdString()) : Json();
        ports.push_back(entry);
        lines << QCoreApplication::translate("CliTunnel", "端口 %1（%2 个节点）→ %3")
                     .arg(choice.port)
                     .arg(choice.nodes)
                     .arg(choice.ip.value_or(QCoreApplication::translate("CliTunnel", "未找到可用入口")));
    }
    if (lines.isEmpty())
        lines << QCoreApplication::translate("CliTunnel", "订阅中没有需要优选入口的节点");
    Json json = Json::object();
    json["ports"] = ports;
    print(json, lines.join(QLatin1Char('\n')));
    co_return *outcome == EdgeSearchOutcome::NoneFound ? Failure : Success;
}

QCoro::Task<std::optional<QString>> runningTunnelAddress(ClientContext& context) {
    ClashApiTiming timing;
    // One attempt of 1.5 seconds keeps the check short when nothing is running, which is the usual
    // case before a connect.
    timing.healthCheckAttempts = 1;
    timing.healthCheckTimeout = std::chrono::milliseconds(1500);
    // These shared pointers have deleters that do nothing, because the context owns both stores.
    // Ordinary ones would destroy the context's objects when the probe goes away.
    auto preferences = std::shared_ptr<PreferenceStore>(&context.preferences(), [](PreferenceStore*) {});
    auto secureStore = std::shared_ptr<SecureStore>(&context.secureStore(), [](SecureStore*) {});
    ClashApiService probe(preferences, secureStore, context.settings(), timing);
    co_await probe.initialize();
    if (!co_await probe.healthCheck())
        co_return std::nullopt;
    co_return QStringLiteral("%1:%2").arg(probe.host()).arg(probe.port().value_or(0));
}

QCoro::Task<bool> TunnelCommands::tunnelAlreadyUp() {
    const std::optional<QString> running = co_await runningTunnelAddress(context_);
    if (running)
        error(QCoreApplication::translate("CliTunnel",
                                          "已有隧道在运行（控制接口 %1 正在响应），请先在另一处断开")
                  .arg(*running));
    co_return running.has_value();
}

QCoro::Task<bool> TunnelCommands::startTunnel() {
    try {
        co_await RuleFilesManager::ensureRuleFiles();
    } catch (const std::exception& e) {
        // A failure here is only logged, and the start is still attempted.
        log(QStringLiteral("CLI"),
            QStringLiteral("Failed to initialize rule files: %1").arg(QString::fromUtf8(e.what())));
    }
    ConnectionController& connection = context_.connection();
    // Notices are forwarded only while the tunnel starts. The callers print nothing of their own
    // when this returns false, so these lines are what tells the user why.
    const auto notices = QObject::connect(&connection, &ConnectionController::notice, &connection,
                                          [this](const QString& text, int, ConnectionController::Tone) {
                                              err_ << plain(text) << '\n';
                                              err_.flush();
                                          });
    const bool up = co_await connection.connectTunnel();
    QObject::disconnect(notices);
    co_return up;
}

QString TunnelCommands::localProxyAddress() const {
    const auto proxy = LocalProxy::of(context_.appData().subscribeData().value_or(Json::object()));
    return proxy ? proxy->address() : QString();
}

QString TunnelCommands::stateLine(ConnectionController::State state, const QString& failureReason) {
    using State = ConnectionController::State;
    switch (state) {
    case State::Reconnecting:
        return QCoreApplication::translate("CliTunnel", "连接中断，正在重连...");
    case State::Connected:
        return QCoreApplication::translate("CliTunnel", "连接已恢复");
    case State::Failed:
        return failureReason.isEmpty() ? QCoreApplication::translate("CliTunnel", "连接失败") : failureReason;
    default:
        return {};
    }
}

QCoro::Task<int> TunnelCommands::connect(QString node) {
    if (co_await tunnelAlreadyUp())
        co_return Failure;

    VpnServer chosen = VpnServer::smartChoice();
    if (!node.isEmpty()) {
        std::optional<VpnServer> found;
        for (const Json& item : context_.appData().nodes()) {
            const VpnServer server = VpnServer::fromNode(item);
            if (server.name() == node || server.tag() == node) {
                found = server;
                break;
            }
        }
        if (!found) {
            error(
                QCoreApplication::translate("CliTunnel", "未找到节点：%1（运行 solvane-cli nodes 查看全部）")
                    .arg(node));
            co_return Usage;
        }
        chosen = *found;
    }

    // Ctrl-C or SIGTERM at any step: before the tunnel is up it cancels the optimisation or the start at
    // once; afterwards it disconnects.
    Completion<int> stop;
    bool stopRequested = false;
    StopSignals stopSignals;
    ConnectionController& connection = context_.connection();
    QObject::connect(&stopSignals, &StopSignals::stopRequested, [&, stop](int received) mutable {
        if (stopRequested)
            return;
        stopRequested = true;
        if (!connection.isConnected() && connection.state() != ConnectionController::State::Reconnecting) {
            context_.appData().cancelCFOptimization();
            connection.shutdown();
        }
        stop.setValue(received);
    });

    bool optimized = false;
    try {
        optimized = (co_await optimizeWithProgress()).has_value();
    } catch (const OperationCancelled&) {
        optimized = false;
    }
    if (stopRequested) {
        err_ << QCoreApplication::translate("CliTunnel", "已取消") << '\n';
        err_.flush();
        co_return Interrupted;
    }
    if (!optimized) {
        error(QCoreApplication::translate("CliTunnel", "入口优选失败，详见日志"));
        co_return Failure;
    }
    const bool up = co_await startTunnel();
    if (stopRequested) {
        err_ << QCoreApplication::translate("CliTunnel", "已取消") << '\n';
        err_.flush();
        co_return Interrupted;
    }
    if (!up)
        co_return EngineFailure;
    // The node is chosen in the running tunnel, so a failed connect leaves no choice behind for the window.
    try {
        co_await connection.chooseNode(chosen);
    } catch (const std::exception& e) {
        error(QCoreApplication::translate("CliTunnel", "切换节点失败：%1").arg(QString::fromUtf8(e.what())));
        co_return EngineFailure;
    }

    const QString proxy = localProxyAddress();
    Json json = Json::object();
    json["connected"] = true;
    json["node"] = chosen.name().toStdString();
    json["proxy"] = proxy.toStdString();
    print(json, QCoreApplication::translate("CliTunnel",
                                            "已连接：%1\n本地代理：%2（SOCKS5 / HTTP）\n按 Ctrl-C 断开")
                    .arg(plain(chosen.name()), proxy.isEmpty() ? QStringLiteral("--") : plain(proxy)));

    SingBoxStatus latest;
    bool sampled = false;
    std::unique_ptr<SingBoxStatusStream> samples;
    const auto watchSamples = [&] {
        sampled = false;
        samples = SingBoxServiceAdapter::watchStatus();
        QObject::connect(samples.get(), &SingBoxStatusStream::status,
                         [&latest, &sampled](SingBoxStatus status) {
                             latest = status;
                             sampled = true;
                         });
    };
    watchSamples();
    StatusLine line(err_, terminal_);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!connection.isConnected())
            return;
        const int elapsed = connection.elapsedSeconds();
        if (!terminal_ && elapsed % 10 != 0)
            return;
        const auto rate = [sampled](qint64 value) {
            return sampled ? formatBytes(value) + QStringLiteral("/s") : QStringLiteral("--/s");
        };
        line.update(QStringLiteral("↓ %1  ↑ %2  %3")
                        .arg(rate(latest.download), rate(latest.upload),
                             formatElapsed(std::chrono::seconds(elapsed))));
    });
    ticker.start(1000);

    // One line per change of the tunnel's state; recovery giving up ends the command.
    bool gaveUp = false;
    const auto states =
        QObject::connect(&connection, &ConnectionController::stateChanged, &connection, [&, stop]() mutable {
            const ConnectionController::State state = connection.state();
            const QString text = stateLine(state, connection.failureReason());
            if (text.isEmpty())
                return;
            line.finish();
            err_ << plain(text) << '\n';
            err_.flush();
            if (state == ConnectionController::State::Reconnecting) {
                samples.reset();
                sampled = false;
            } else if (state == ConnectionController::State::Connected) {
                watchSamples();
            } else if (state == ConnectionController::State::Failed && !stopRequested) {
                gaveUp = true;
                stop.setValue(0);
            }
        });

    const int received = co_await stop;
    QObject::disconnect(states);
    ticker.stop();
    line.finish();
    if (gaveUp) {
        co_await context_.shutdown();
        co_return EngineFailure;
    }
    err_ << (received == SIGTERM ? QCoreApplication::translate("CliTunnel", "收到终止信号，正在断开...")
                                 : QCoreApplication::translate("CliTunnel", "正在断开..."))
         << '\n';
    err_.flush();
    co_await context_.shutdown();
    Json done = Json::object();
    done["connected"] = false;
    print(done, QCoreApplication::translate("CliTunnel", "已断开，引擎已停止"));
    co_return Success;
}

QCoro::Task<int> TunnelCommands::latency() {
    if (co_await tunnelAlreadyUp())
        co_return Failure;
    QStringList names;
    for (const Json& item : context_.appData().nodes()) {
        const auto tag = VpnServer::fromNode(item).tag();
        if (tag && !tag->isEmpty() && !names.contains(*tag))
            names << *tag;
    }
    if (names.isEmpty()) {
        error(QCoreApplication::translate("CliTunnel", "暂无可测试的节点"));
        co_return Failure;
    }
    if (!co_await optimizeWithProgress()) {
        error(QCoreApplication::translate("CliTunnel", "入口优选失败，详见日志"));
        co_return Failure;
    }
    if (!co_await startTunnel())
        co_return EngineFailure;

    ClashApiService& api = SingBoxServiceAdapter::getClashApiService();
    std::vector<std::pair<QString, int>> results;
    {
        StatusLine line(err_, terminal_);
        for (qsizetype first = 0; first < names.size(); first += kLatencyBatch) {
            std::vector<QCoro::Task<int>> batch;
            const QStringList slice = names.mid(first, kLatencyBatch);
            for (const QString& name : slice)
                batch.push_back(api.testProxyDelay(name));
            for (qsizetype i = 0; i < slice.size(); ++i) {
                const int delayMs = co_await std::move(batch[std::size_t(i)]);
                results.emplace_back(slice[i], delayMs);
            }
            line.update(QCoreApplication::translate("CliTunnel", "%1 测速 %2/%3")
                            .arg(StatusLine::bar(int(results.size()), int(names.size())))
                            .arg(results.size())
                            .arg(names.size()));
        }
    }
    co_await context_.shutdown();

    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
        const bool aOk = a.second > 0;
        const bool bOk = b.second > 0;
        return aOk != bOk ? aOk : aOk && a.second < b.second;
    });
    Json table = Json::array();
    QStringList lines;
    int width = 0;
    for (const auto& [name, delayMs] : results)
        width = std::max(width, terminalWidth(plain(name)));
    for (const auto& [name, delayMs] : results) {
        Json entry = Json::object();
        entry["name"] = name.toStdString();
        entry["delay_ms"] = delayMs > 0 ? Json(delayMs) : Json();
        table.push_back(entry);
        lines << QStringLiteral("%1  %2").arg(padToWidth(plain(name), width),
                                              delayMs > 0 ? QStringLiteral("%1 ms").arg(delayMs)
                                                          : QCoreApplication::translate("CliTunnel", "失败"));
    }
    print(table, lines.join(QLatin1Char('\n')));
    co_return Success;
}

} // namespace solvane::cli
