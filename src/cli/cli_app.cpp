#include "cli_app.h"

#include "chat_command.h"
#include "chat_kit/chatwoot_records.h"

#include "account/account_texts.h"
#include "account/api_business_exception.h"
#include "account/api_client.h"
#include "account/network_error_formatter.h"
#include "account/secure_creds_store.h"
#include "account/vpn_server.h"
#include "app_data/app_data_controller.h"
#include "channel/secure_proxy.h"
#include "channel/service_unavailable_exception.h"
#include "client_context.h"
#include "connection/connection_controller.h"
#include "diagnostics/diagnostics_report.h"
#include "engine_control/singbox_exception.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/log.h"
#include "password_prompt.h"
#include "transport/transport_error.h"
#include "tunnel_commands.h"
#include "utils/terminal_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

namespace solvane::cli {
namespace {

const QString kTag = QStringLiteral("CLI");

// A value that has no text form is shown as "--".
QString text(const nlohmann::ordered_json& value) {
    return terminalSafe(lenient::textFormOf(value).value_or(QStringLiteral("--")));
}

} // namespace

CliApp::CliApp(ClientContext& context, QTextStream& out, QTextStream& err)
    : context_(context), out_(out), err_(err) {}

// Callers build both forms each time. The flush makes the result visible at once, even when output
// goes to a pipe.
void CliApp::print(const Json& json, const QString& text) {
    if (commandLine_.json)
        out_ << QString::fromStdString(json.dump(2)) << '\n';
    else
        out_ << terminalSafe(text) << '\n';
    out_.flush();
}

QCoro::Task<int> CliApp::run(CommandLine commandLine) {
    commandLine_ = std::move(commandLine);
    const QString& command = commandLine_.command;
    const QStringList& args = commandLine_.arguments;
    std::exception_ptr error;
    try {
        // One co_await per statement: GCC 12 evaluates both arms of a conditional holding two.
        if (command == QLatin1String("login") && args.size() == 1)
            co_return co_await login(args.front());
        if (command == QLatin1String("register") && args.size() == 1)
            co_return co_await registerAccount(args.front());
        if (args.isEmpty()) {
            if (command == QLatin1String("optimize") || command == QLatin1String("connect") ||
                command == QLatin1String("latency")) {
                co_await requireLogin();
                TunnelCommands tunnel(context_, out_, err_, commandLine_.json);
                if (command == QLatin1String("optimize"))
                    co_return co_await tunnel.optimize();
                if (command == QLatin1String("connect"))
                    co_return co_await tunnel.connect(commandLine_.node);
                co_return co_await tunnel.latency();
            }
            if (command == QLatin1String("logout"))
                co_return co_await logout();
            if (command == QLatin1String("status"))
                co_return co_await status();
            if (command == QLatin1String("nodes"))
                co_return co_await nodes();
            if (command == QLatin1String("notice"))
                co_return co_await notice();
            if (command == QLatin1String("plans"))
                co_return co_await plans();
            if (command == QLatin1String("chat"))
                co_return co_await chat();
            if (command == QLatin1String("diagnostics"))
                co_return diagnostics();
        }
        err_ << QCoreApplication::translate(
                    "CliApp", "solvane-cli: unknown command or wrong arguments; see solvane-cli --help")
             << '\n';
        err_.flush();
        co_return Usage;
    } catch (...) {
        error = std::current_exception();
    }
    co_return co_await fail(error);
}

int CliApp::diagnostics() {
    const QString target =
        QFileInfo(commandLine_.outFile.isEmpty() ? defaultDiagnosticsFileName() : commandLine_.outFile)
            .absoluteFilePath();
    try {
        context_.writeDiagnostics(target);
    } catch (const DiagnosticsError& e) {
        const QString message =
            QCoreApplication::translate("CliApp", "诊断信息导出失败：%1").arg(QString::fromUtf8(e.what()));
        if (commandLine_.json)
            print(Json{{"error", terminalSafe(message).toStdString()}, {"exit_code", Failure}}, {});
        else
            err_ << terminalSafe(message) << '\n';
        err_.flush();
        return Failure;
    }
    print(Json{{"file", target.toStdString()}},
          QCoreApplication::translate("CliApp", "诊断信息已写入：%1").arg(target));
    return Success;
}

QString CliApp::routeFailureLine() const {
    const auto& route = context_.spx().lastRouteFailure();
    return route ? QCoreApplication::translate("CliApp", "\n最近一次线路失败：%1").arg(*route) : QString();
}

// Rethrows the stored exception to sort it by type. The first matching handler wins, so the
// specific types must stay above std::exception. Handlers that only log leave the message null,
// which selects the general formatter further down.
QCoro::Task<int> CliApp::fail(std::exception_ptr error) {
    QString message;
    int code = Failure;
    try {
        std::rethrow_exception(error);
    } catch (const ApiBusinessException& e) {
        message = e.message();
        // Login and registration report an unreachable service in the words of a refusal.
        const bool unreachable = !e.code() && e.message() == ServiceUnavailableException::userMessage();
        // Both conditions are needed: a refusal that carries a code stays Refused even if its text
        // is the same.
        code = unreachable ? Unreachable : Refused;
        if (unreachable)
            message += routeFailureLine();
    } catch (const ServiceUnavailableException& e) {
        message = e.message() + routeFailureLine();
        code = Unreachable;
    } catch (const TransportError& e) {
        // The detail goes to the log only; the user sees the formatter's wording.
        log(kTag, QStringLiteral("%1 failed: %2").arg(commandLine_.command, e.message()));
        code = Unreachable;
    } catch (const SingBoxException& e) {
        message = e.toString();
        code = EngineFailure;
    } catch (const std::exception& e) {
        // The code remains Failure, the value it started with.
        log(kTag, QStringLiteral("%1 failed: %2").arg(commandLine_.command, QString::fromUtf8(e.what())));
    }
    // Tests for null instead of empty, so a text set by a handler is kept as it is. The await is
    // possible here because the handlers have ended.
    if (message.isNull())
        message = co_await NetworkErrorFormatter::format(
            error, context_.api().baseUrl(), NetworkErrorFormatter::RouteState::of(context_.spx()));
    Json json = Json::object();
    json["error"] = terminalSafe(message).toStdString();
    json["exit_code"] = code;
    // With JSON output the error goes to standard output, where a script reads results as well;
    // otherwise it goes to the error stream.
    if (commandLine_.json)
        print(json, {});
    else {
        err_ << terminalSafe(message) << '\n';
        err_.flush();
    }
    co_return code;
}

std::optional<QString> CliApp::readPassword() {
    return commandLine_.passwordStdin ? readLineFromStdin()
                                      : promptPassword(QCoreApplication::translate("CliApp", "密码: "));
}

QCoro::Task<> CliApp::refreshDomainsQuietly() {
    try {
        co_await context_.api().refreshDomains();
    } catch (const std::exception& e) {
        // Logged and swallowed, so a failed refresh does not keep login, registration or status
        // from going on.
        log(kTag, QStringLiteral("domain refresh failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<bool> CliApp::requireLogin() {
    const auto auth = co_await context_.api().peekAuthData();
    if (!auth || auth->isEmpty() || !co_await context_.api().checkLogin())
        throw ApiBusinessException(
            QCoreApplication::translate("CliApp", "未登录，请先运行 solvane-cli login 邮箱"));
    co_await context_.appData().preloadAll();
    co_return true;
}

QCoro::Task<int> CliApp::login(QString email) {
    const auto password = readPassword();
    if (!password || password->isEmpty())
        throw ApiBusinessException(QCoreApplication::translate("CliApp", "请输入密码"));
    co_await refreshDomainsQuietly();
    const QString username = email.trimmed();
    co_await context_.api().login(username, *password);
    co_await SecureCredsStore(context_.secureStore()).save(username, *password);
    co_await context_.appData().preloadAll();
    Json json = Json::object();
    json["email"] = username.toStdString();
    json["logged_in"] = true;
    print(json, QCoreApplication::translate("CliApp", "已登录：%1").arg(terminalSafe(username)));
    co_return Success;
}

QCoro::Task<int> CliApp::registerAccount(QString email) {
    const auto password = readPassword();
    if (!password || password->isEmpty())
        throw ApiBusinessException(QCoreApplication::translate("CliApp", "请输入密码"));
    co_await refreshDomainsQuietly();
    const QString username = email.trimmed();
    const Json result = co_await context_.api().registerAccount(username, *password, commandLine_.inviteCode);
    // Remembered only once the service has accepted the registration.
    co_await SecureCredsStore(context_.secureStore()).save(username, *password);
    const bool loggedIn = result.contains("auth_data") && !result["auth_data"].get<std::string>().empty();
    if (loggedIn) {
        try {
            co_await context_.api().saveInvite();
        } catch (const std::exception& e) {
            log(kTag, QStringLiteral("saveInvite failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    Json json = Json::object();
    json["email"] = username.toStdString();
    json["logged_in"] = loggedIn;
    if (result.contains("message"))
        json["message"] = result["message"];
    const QString message = result.contains("message") ? text(result["message"]) : QString();
    print(json,
          loggedIn ? QCoreApplication::translate("CliApp", "注册成功，已登录：%1").arg(terminalSafe(username))
                   : QCoreApplication::translate("CliApp", "注册成功，请登录。%1").arg(message));
    co_return Success;
}

QCoro::Task<int> CliApp::logout() {
    co_await context_.api().logout();
    Json json = Json::object();
    json["logged_in"] = false;
    print(json, QCoreApplication::translate("CliApp", "已退出登录"));
    co_return Success;
}

QCoro::Task<int> CliApp::status() {
    co_await refreshDomainsQuietly();
    const auto auth = co_await context_.api().peekAuthData();
    const bool loggedIn = auth && !auth->isEmpty() && co_await context_.api().checkLogin();
    Json json = Json::object();
    json["logged_in"] = loggedIn;
    QStringList lines;
    if (loggedIn) {
        co_await context_.appData().preloadAll();
        const auto& info = context_.appData().userInfo().value_or(Json::object());
        const Json& expiredAt = lenient::member(info, "expired_at");
        const bool expired = isExpired(expiredAt, QDateTime::currentSecsSinceEpoch());
        json["email"] = lenient::member(info, "email");
        json["expired_at"] = expiredAt;
        json["expired"] = expired;
        lines << QCoreApplication::translate("CliApp", "账号：%1").arg(text(lenient::member(info, "email")))
              << QCoreApplication::translate("CliApp", "到期：%1%2")
                     .arg(formatTimestamp(expiredAt),
                          expired ? QCoreApplication::translate("CliApp", "（已到期）") : QString());
    }
    lines << QCoreApplication::translate("CliApp", "登录：%1")
                 .arg(loggedIn ? QCoreApplication::translate("CliApp", "有效")
                               : QCoreApplication::translate("CliApp", "未登录"));
    const QString engine = co_await SingBoxServiceAdapter::getStatus();
    json["engine"] = engine.toStdString();
    lines << QCoreApplication::translate("CliApp", "引擎：%1").arg(engine);
    // A tunnel of this process, or one another process (a running `connect`) serves on the remembered
    // address.
    ConnectionController& connection = context_.connection();
    co_await connection.syncInitialConnectionState();
    const bool elsewhere = !connection.isConnected() && (co_await runningTunnelAddress(context_)).has_value();
    const ConnectionController::State state =
        elsewhere ? ConnectionController::State::Connected : connection.state();
    json["state"] = ConnectionController::nameOf(state).toStdString();
    lines << QCoreApplication::translate("CliApp", "连接：%1").arg(ConnectionController::shownNameOf(state));
    print(json, lines.join(QLatin1Char('\n')));
    co_return Success;
}

QCoro::Task<int> CliApp::nodes() {
    co_await requireLogin();
    Json list = Json::array();
    QStringList lines;
    for (const auto& node : context_.appData().nodes()) {
        const auto server = VpnServer::fromNode(node);
        Json entry = Json::object();
        entry["flag"] = server.flag().toStdString();
        entry["name"] = server.name().toStdString();
        entry["address"] = server.address().toStdString();
        entry["tag"] = server.tag() ? Json(server.tag()->toStdString()) : Json();
        entry["id"] = server.id() ? Json(*server.id()) : Json();
        list.push_back(entry);
        lines << QStringLiteral("%1  %2  %3  [%4]")
                     .arg(terminalSafe(server.flag()), terminalSafe(server.name()),
                          terminalSafe(server.address()),
                          terminalSafe(server.tag().value_or(QStringLiteral("-"))));
    }
    if (lines.isEmpty())
        lines << QCoreApplication::translate("CliApp", "暂无节点");
    print(list, lines.join(QLatin1Char('\n')));
    co_return Success;
}

QCoro::Task<int> CliApp::notice() {
    co_await requireLogin();
    // Filtered before it is stored, so the JSON value holds the same cleaned text as the plain
    // output.
    const QString announcement = terminalSafe(announcementText(context_.appData().notice()));
    Json json = Json::object();
    json["notice"] = announcement.toStdString();
    print(json, announcement);
    co_return Success;
}

QCoro::Task<int> CliApp::chat() {
    ChatCommand command(context_, out_, err_);
    // The guest path comes before requireLogin, so chat works without an account.
    if (commandLine_.guest) {
        const chat::ChatwootUser guest = ChatCommand::guestUser();
        co_return co_await command.run(guest, commandLine_.send, commandLine_.sendLimit);
    }
    co_await requireLogin();
    // Has to follow requireLogin, since the record is built from the user info loaded there.
    const chat::ChatwootUser account = ChatCommand::accountUser(context_);
    co_return co_await command.run(account, commandLine_.send, commandLine_.sendLimit);
}

QCoro::Task<int> CliApp::plans() {
    co_await requireLogin();
    Json list = Json::array();
    QStringList lines;
    for (const auto& option : planOptions()) {
        // Read once per option and used for both the number and the label, so the two agree.
        const double price = extractPrice(context_.appData().currentPlan(), option.priceKey);
        const QString label = priceLabel(option.unit, price);
        Json entry = Json::object();
        entry["title"] = option.title.toStdString();
        entry["period"] = option.priceKey.toStdString();
        entry["price_yuan"] = price;
        entry["label"] = label.toStdString();
        list.push_back(entry);
        lines << QStringLiteral("%1  %2").arg(option.title, label);
    }
    print(list, lines.join(QLatin1Char('\n')));
    co_return Success;
}

} // namespace solvane::cli
