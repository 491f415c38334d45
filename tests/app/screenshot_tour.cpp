// solvane-screenshot-tour OUTPUT_DIR: walks through every screen and dialog of the window against the
// devstack and the stand-in core and saves one PNG per stop. scripts/screenshots runs it under Xvfb at
// several scales.
#include "devstack/chat_console.h"
#include "devstack/devstack_process.h"
#include "engine_environment.h"

#include "app_runtime.h"
#include "connection/connection_controller.h"
#include "engine_control/singbox_platform.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/instance_registry.h"
#include "pages/cf_optimization_dialog_state.h"
#include "pages/choose_location_page_state.h"
#include "pages/custom_chat_page_state.h"
#include "pages/root_shell_state.h"
#include "support/temp_environment.h"
#include "support/wait.h"
#include "transport/openssl_exit.h"
#include "window_driver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQuickStyle>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

using namespace solvane;
using namespace solvane::app;

namespace {

// Milliseconds, since QTest::qWaitFor takes them: 120000 is two minutes. It bounds each waitFor of
// the tour and is also handed to every WindowDriver.
constexpr int kPatience = 120000;

// Holds the devstack, the engine's environment and at most one running window. launch() has to
// come before driver(), runtime(), shell() or shoot(), which use runtime_ without checking it. A
// second launch() replaces the window but keeps the same devstack, so what was posted to its admin
// interface in between is there for the new window.
class Tour {
public:
    // Members are built before this body runs, so the devstack can already be asked for its paths.
    // The CA variable is set here, ahead of any launch, and the profile is read once, each launch
    // getting its own copy of the settings.
    explicit Tour(QString output) : output_(std::move(output)) {
        engine_.installLibrary();
        variables_.set("SOLVANE_ENGINE_EXTRA_CA", devstack_.stateDir() + QStringLiteral("/tls/ca.pem"));
        settings_ = Settings::fromFile(devstack_.profilePath());
    }

    // `interfaces` stands in for the list of network interfaces the guard looks at: run() passes
    // one naming "wg0" to get the guard's dialog, then an empty one to get past it.
    void launch(VpnGuard::InterfaceNames interfaces) {
        // The previous window must be gone first, because close() also resets the process-wide
        // instances that the new runtime will use.
        close();
        test::wait(AppRuntime::ensureRuleFiles());
        AppRuntime::Options options;
        options.context.settings = settings_;
        options.app.links = LinkOpener::Mode::Capture;
        options.app.interfaceNames = std::move(interfaces);
        options.desktopWindow = false;
        runtime_ = std::make_unique<AppRuntime>(std::move(options));
        // A window that does not show is reported and no more; the null check keeps
        // qWaitForWindowExposed from being given no window.
        if (!runtime_->window() || !QTest::qWaitForWindowExposed(runtime_->window()))
            std::fprintf(stderr, "the window did not show\n");
    }

    // Does nothing when no runtime exists, so launch() can call it the first time too.
    void close() {
        if (!runtime_)
            return;
        // The order matters: the shutdown is awaited while the runtime still owns its context,
        // then the runtime is destroyed, and only then are the global instances reset, when
        // nothing of the old window can still be using them.
        test::wait(runtime_->context().shutdown());
        runtime_.reset();
        SingBoxPlatform::resetInstanceForTesting();
        SingBoxServiceAdapter::resetForTesting();
        InstanceRegistry::global().clear();
    }

    // `settle` lets animations finish first; the splash is shot without it, as it lasts less than that.
    void shoot(const QString& name, std::chrono::milliseconds settle = std::chrono::milliseconds(700)) {
        // qWait keeps the event loop running, so animations and network answers go on during the
        // pause; a plain sleep would freeze them and the picture would show the state before it.
        QTest::qWait(int(settle.count()));
        const QString path = QDir(output_).filePath(name + QStringLiteral(".png"));
        // The image format follows from the ".png" suffix. A failed save prints FAILED with the
        // path and the tour goes on to its next stop.
        const bool saved = runtime_->window()->grabWindow().save(path);
        std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    }

    // Runs the event loop until the condition holds, and returns false once kPatience has passed.
    // Many callers ignore the result: a state that never comes then costs two minutes, and the
    // next shot shows whatever is on screen.
    bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kPatience); }

    // A request to the devstack's admin interface (loopback).
    void admin(const QString& pathAndQuery) {
        // The path is appended to the admin address as it is, so it must start with a slash. The
        // answer's body is thrown away; -sS hides curl's progress but still prints its errors.
        test::runTool(QStringLiteral("curl"),
                      {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"),
                       QStringLiteral("-o"), QStringLiteral("/dev/null"),
                       QString::fromStdString(devstack_.profileValue("devstack/admin_url")) + pathAndQuery});
    }
    // The same behaviour for every CDN edge of the devstack, e.g. "refuse=1".
    void setEdges(const QString& query) {
        for (int host = 1; host <= 64; ++host)
            admin(QStringLiteral("/edges/127.0.1.%1?%2").arg(host).arg(query));
    }
    test::ScopedEnvironment& variables() { return variables_; }

    // Made anew on each call, so it is bound to the window of the latest launch; one kept across a
    // launch() would point at a destroyed window.
    test::WindowDriver driver() const { return test::WindowDriver(runtime_->window(), kPatience); }
    AppRuntime& runtime() { return *runtime_; }
    // Null while the page is of another kind, such as the login page, so code that waits for the
    // home page tests this pointer before using it.
    RootShellState* shell() const { return qobject_cast<RootShellState*>(runtime_->app().page()); }
    test::ChatConsole chatConsole() { return test::ChatConsole(devstack_); }
    QString demo(const char* key) const {
        // The file is read afresh on each call. If it cannot be read or lacks the key, the JSON
        // library throws, as there is no value to fall back on.
        QFile file(devstack_.stateDir() + QStringLiteral("/demo-account.json"));
        file.open(QIODevice::ReadOnly);
        return QString::fromStdString(
            nlohmann::json::parse(file.readAll().toStdString())[key].get<std::string>());
    }

private:
    QString output_;
    test::DevstackProcess devstack_;
    test::EngineEnvironment engine_;
    test::ScopedEnvironment variables_;
    Settings settings_;
    // Declared last so that it is destroyed first, while the devstack, the engine's environment
    // and the variables are still in place.
    std::unique_ptr<AppRuntime> runtime_;
};

// The support chat from the account tab: empty, a conversation with both sides, an attachment and the
// agent typing and a failed send, the red strip of a failed start, and of an event socket that cannot open.
void chatStops(Tour& tour) {
    const test::ChatConsole console = tour.chatConsole();
    const std::string me = tour.demo("email").toStdString();
    // Finds the conversation by its contact's identifier, which for the demo account is the email:
    // an id of 7 gives "/conversations/7". With no match the path names conversation 0.
    auto conversationPath = [&] {
        for (const auto& c : console.console("GET", "/conversations").body)
            if (c["contact"]["identifier"] == me)
                return "/conversations/" + std::to_string(c["id"].get<long long>());
        return std::string("/conversations/0");
    };
    auto connected = [&] {
        // The chat page may not exist yet just after the click, hence the null check before asking
        // whether it is connected.
        const CustomChatPageState* chat = tour.runtime().app().chatPage();
        return chat && chat->isConnected();
    };
    tour.shell()->setTabIndex(0);
    tour.driver().click(QStringLiteral("supportRow"));
    tour.waitFor(connected);
    tour.shoot(QStringLiteral("18-chat-empty"));

    // Looked up once the page has connected, and used for all the agent's messages and typing
    // signals below.
    const std::string path = conversationPath();
    console.console("POST", path + "/messages",
                    nlohmann::json{{"content", "您好，这里是 Solvane 客服，请问有什么可以帮您？"}});
    tour.driver().type(QStringLiteral("chatInput"),
                       QStringLiteral("连接香港节点时速度很慢，网页经常打不开。"));
    tour.driver().click(QStringLiteral("chatSendButton"));
    // Row 0 is the newest message, so only the front is examined; front() on an empty list would
    // be undefined, hence the check before it.
    tour.waitFor([&] {
        const auto& rows = tour.runtime().app().chatPage()->messages()->messages();
        return !rows.empty() && rows.front().status == ChatMessageStatus::Delivered;
    });
    console.console("POST", path + "/messages",
                    nlohmann::json{{"content", "请按截图切换到“自动选择”后再试试 https://help.solvane.test"},
                                   {"attachment", "image"}});
    // A send whose request fails, offered for a retry.
    console.console("POST", "/faults?path=/messages&status=500&times=1");
    tour.driver().type(QStringLiteral("chatInput"), QStringLiteral("好的，我试一下"));
    tour.driver().click(QStringLiteral("chatSendButton"));
    tour.waitFor([&] {
        const auto& rows = tour.runtime().app().chatPage()->messages()->messages();
        return !rows.empty() && rows.front().status == ChatMessageStatus::Failed;
    });
    // The snack bar is waited out so that it does not cover part of the conversation in the next
    // shot.
    tour.driver().gone(QStringLiteral("snackBarText"));
    console.console("POST", "/presence?status=online");
    console.console("POST", path + "/typing?on=1");
    // The signal travels from the chat server to the page, so the shot waits until the page itself
    // reports the agent as typing.
    tour.waitFor([&] { return tour.runtime().app().chatPage()->isAgentTyping(); });
    tour.shoot(QStringLiteral("19-chat-conversation"));
    console.console("POST", path + "/typing?on=0");
    tour.driver().click(QStringLiteral("chatBack"));
    tour.driver().gone(QStringLiteral("customChatPage"));

    // Set while the chat page is closed, so that the fresh start caused by the next click runs
    // into it. Unlike the message fault above, it carries no `times` limit.
    console.console("POST", "/faults?path=/contacts&status=503");
    tour.driver().click(QStringLiteral("supportRow"));
    tour.waitFor([&] {
        const CustomChatPageState* chat = tour.runtime().app().chatPage();
        // Compared with the exact status text: if the page's wording changes, this wait runs to
        // its full two minutes and the shot is taken regardless.
        return chat && chat->connectionStatus() == QStringLiteral("Reconnecting...");
    });
    tour.shoot(QStringLiteral("20-chat-reconnecting"));
    console.console("POST", "/faults");
    tour.driver().click(QStringLiteral("chatBack"));
    tour.driver().gone(QStringLiteral("customChatPage"));

    // Here only the sockets are refused, and the wait asks connectionFailed() instead of comparing
    // the status text.
    console.console("POST", "/sockets/refuse?seconds=60");
    tour.driver().click(QStringLiteral("supportRow"));
    tour.waitFor([&] {
        const CustomChatPageState* chat = tour.runtime().app().chatPage();
        return chat && chat->connectionFailed();
    });
    tour.shoot(QStringLiteral("20a-chat-socket-failed"));
    console.console("POST", "/faults");
    tour.driver().click(QStringLiteral("chatBack"));
    tour.driver().gone(QStringLiteral("customChatPage"));
}

// Each stop starts from the screen the one before it left, so stops cannot be reordered freely.
// The result is 1 only when the home shell never appears after the first login; other missed stops
// still end in 0.
int run(const QString& output) {
    Tour tour(output);
    tour.launch([] { return QStringList{QStringLiteral("wg0")}; });
    tour.driver().item(QStringLiteral("messageDialogText"));
    tour.shoot(QStringLiteral("01-guard-dialog"));

    // Another app version announced (read at start-up): the home page offers the update.
    tour.admin(QStringLiteral("/display?android_version=9.9.9"));
    tour.launch([] { return QStringList(); });
    tour.shoot(QStringLiteral("02-splash"), std::chrono::milliseconds(0));
    tour.waitFor([&] { return tour.runtime().app().pageKind() == QStringLiteral("LoginPage"); });
    tour.shoot(QStringLiteral("03-login"));
    tour.driver().click(QStringLiteral("termsButton"));
    tour.driver().item(QStringLiteral("docSheetTitle"));
    tour.shoot(QStringLiteral("03a-terms-sheet"));
    tour.driver().click(QStringLiteral("docSheetClose"));
    tour.driver().popupClosed(QStringLiteral("docSheet"));
    tour.driver().click(QStringLiteral("privacyButton"));
    tour.driver().item(QStringLiteral("docSheetTitle"));
    tour.shoot(QStringLiteral("03b-privacy-sheet"));
    tour.driver().click(QStringLiteral("docSheetClose"));
    tour.driver().popupClosed(QStringLiteral("docSheet"));
    tour.driver().click(QStringLiteral("toRegisterButton"));
    tour.waitFor([&] { return tour.runtime().app().pageKind() == QStringLiteral("RegisterPage"); });
    tour.shoot(QStringLiteral("03c-register"));
    // Filled fields keep their labels above the text.
    tour.driver().type(QStringLiteral("registerEmail"), QStringLiteral("new-user@solvane.test"));
    tour.driver().type(QStringLiteral("registerPassword"), QStringLiteral("correct horse"));
    tour.driver().click(QStringLiteral("registerConfirm"));
    tour.shoot(QStringLiteral("03d-register-filled"));
    tour.driver().click(QStringLiteral("toLoginButton"));
    tour.waitFor([&] { return tour.runtime().app().pageKind() == QStringLiteral("LoginPage"); });

    tour.driver().type(QStringLiteral("loginUsername"), tour.demo("email"));
    tour.driver().type(QStringLiteral("loginPassword"), tour.demo("password"));
    tour.shoot(QStringLiteral("03e-login-filled"));
    tour.driver().click(QStringLiteral("loginButton"));
    // shell() is null until the login has led to the home page, so it is tested before its dialog.
    // Nearly everything after this point works on the shell, which is why the tour gives up here.
    if (!tour.waitFor([&] { return tour.shell() && tour.shell()->optimizationDialog(); })) {
        std::fprintf(stderr, "the home shell with its optimisation dialog never showed\n");
        return 1;
    }
    tour.shoot(QStringLiteral("04-optimization-dialog"));
    // First the dialog's state goes away, then its title leaves the screen; waiting for both keeps
    // a closing dialog out of the next shots.
    tour.waitFor([&] { return tour.shell()->optimizationDialog() == nullptr; });
    tour.driver().gone(QStringLiteral("optimizationTitle"));
    // The update dialog is optional: if it does not open in time, shot 05 is skipped and the tour
    // continues with the home page.
    if (tour.waitFor([&] { return tour.runtime().app().dialogs()->isOpen(); })) {
        tour.driver().item(QStringLiteral("messageDialogText"));
        tour.shoot(QStringLiteral("05-update-dialog"));
        tour.runtime().app().dialogs()->answer(0);
        tour.driver().gone(QStringLiteral("messageDialogText"));
    }
    tour.shoot(QStringLiteral("06-home"));

    ConnectionController& connection = tour.runtime().context().connection();
    // The engine's control interface comes up late, so the button shows its busy state for a while.
    tour.variables().set("SOLVANE_ENGINE_CONTROL_API_DELAY_MS", QStringLiteral("4000"));
    tour.driver().click(QStringLiteral("connectButton"));
    tour.waitFor([&] { return connection.isBusy(); });
    // The shot settles for 700 ms, well inside the 4000 ms delay, so the button is still busy when
    // the picture is taken.
    tour.shoot(QStringLiteral("07-home-starting"));
    tour.waitFor([&] { return connection.isConnected() && !connection.isBusy(); });
    tour.variables().unset("SOLVANE_ENGINE_CONTROL_API_DELAY_MS");
    QTest::qWait(2500);
    tour.shoot(QStringLiteral("08-home-connected"));

    // The core stops by itself; the restarted one answers late, so the button says "重连中..." for a while.
    tour.variables().set("SOLVANE_ENGINE_CONTROL_API_DELAY_MS", QStringLiteral("4000"));
    // The second wait runs only if the core took the fault; otherwise the shot is skipped at once
    // instead of after two minutes. The delay is set beforehand so that the restarted core starts
    // under it.
    if (test::injectEngineFault("stop_service", 30000) &&
        tour.waitFor([&] { return connection.state() == ConnectionController::State::Reconnecting; })) {
        tour.shoot(QStringLiteral("08-home-reconnecting"));
    }
    // The delay is lifted only after the connection is back.
    tour.waitFor([&] { return connection.isConnected(); });
    tour.variables().unset("SOLVANE_ENGINE_CONTROL_API_DELAY_MS");

    tour.driver().click(QStringLiteral("locationCard"));
    tour.waitFor([&] { return tour.shell()->locationPage() != nullptr; });
    // Slow CDN edges keep the availability test running long enough to be seen.
    tour.setEdges(QStringLiteral("handshake_ms=2500"));
    // A handshake takes 2500 ms and the shot is taken after 700, so the test is still running in
    // it. The edges are reset only once the test has ended.
    tour.driver().click(QStringLiteral("availabilityButton"));
    tour.shoot(QStringLiteral("09-chooser-testing"));
    tour.waitFor([&] { return !tour.shell()->locationPage()->isTesting(); });
    tour.admin(QStringLiteral("/reset"));
    tour.shoot(QStringLiteral("10-chooser"));
    // Two starred nodes move up into the favourites.
    tour.driver().click(QStringLiteral("favouriteStar2"));
    tour.driver().click(QStringLiteral("favouriteStar4"));
    tour.driver().item(QStringLiteral("locationSectionTitle_收藏"));
    tour.shoot(QStringLiteral("10a-chooser-favourites"));
    tour.driver().type(QStringLiteral("searchField"), QStringLiteral("香港"));
    tour.shoot(QStringLiteral("11-chooser-search"));
    // Row 0 of the list as filtered by the search. Choosing a location closes the chooser, so the
    // wait is for its page to become null.
    tour.driver().click(QStringLiteral("locationRow0"));
    tour.waitFor([&] { return tour.shell()->locationPage() == nullptr; });
    tour.shoot(QStringLiteral("12-home-switched"));

    tour.shell()->setTabIndex(0);
    tour.shoot(QStringLiteral("13-account-tab"));
    // The end of the page: the desktop switches.
    QQuickItem* accountFlick = tour.driver().item(QStringLiteral("accountFlick"));
    // The furthest scroll position: content 1500 high in a view of 600 gives 900. Content of 400
    // would give -200, which the max below turns into 0, because setting contentY directly is not
    // held to the bounds.
    const qreal end = accountFlick->property("contentHeight").toReal() - accountFlick->height();
    accountFlick->setProperty("contentY", std::max<qreal>(0, end));
    tour.shoot(QStringLiteral("13-account-tab-end"));
    // Back to the top, where the page stood before, for the click on the sites row.
    accountFlick->setProperty("contentY", 0);
    tour.driver().click(QStringLiteral("globalSitesRow"));
    tour.driver().item(QStringLiteral("globalSitesList"));
    tour.shoot(QStringLiteral("14-global-sites"));
    tour.driver().click(QStringLiteral("globalSitesBack"));
    tour.driver().gone(QStringLiteral("globalSitesList"));
    tour.shell()->setTabIndex(2);
    tour.shoot(QStringLiteral("15-promotion-tab"));
    tour.shell()->setTabIndex(1);
    tour.driver().click(QStringLiteral("premiumButton"));
    tour.driver().item(QStringLiteral("planPill0"));
    tour.shoot(QStringLiteral("16-premium-dialog"));
    tour.driver().click(QStringLiteral("planPill1"));
    tour.shoot(QStringLiteral("17-premium-week"));
    tour.driver().click(QStringLiteral("premiumClose"));
    tour.driver().popupClosed(QStringLiteral("premiumDialog"));
    chatStops(tour);

    // Logged out and in again with every CDN edge refusing: the optimisation fails and its dialog says so.
    tour.shell()->setTabIndex(0);
    tour.driver().click(QStringLiteral("logoutButton"));
    tour.waitFor([&] { return tour.runtime().app().pageKind() == QStringLiteral("LoginPage"); });
    // Set between logout and login, so that the search started by the new login meets refusing
    // edges.
    tour.setEdges(QStringLiteral("refuse=1"));
    // The optimiser reuses the edge it found per port for a while; forget them so the search runs again.
    for (const int port : {8443, 2053, 8080})
        tour.runtime().context().preferences().remove(QStringLiteral("cf_optimized_ip_port_%1").arg(port));
    // The remembered credentials fill the form after its first frame.
    tour.waitFor([&] {
        // Clicking earlier would send an incomplete form. The email is compared with the demo
        // account's, the password only checked for being filled.
        return tour.driver().text(QStringLiteral("loginUsername")) == tour.demo("email") &&
               !tour.driver().text(QStringLiteral("loginPassword")).isEmpty();
    });
    tour.driver().click(QStringLiteral("loginButton"));
    tour.waitFor([&] { return tour.shell() && tour.shell()->optimizationDialog(); });
    CFOptimizationDialogState* failing = tour.shell() ? tour.shell()->optimizationDialog() : nullptr;
    // The wait ends when the dialog closes or shows its error. The closed case is tested first so
    // that `failing` is not used after its dialog has gone, and the last check tells the two
    // outcomes apart: only a dialog still open is shot.
    if (failing && tour.waitFor([&] { return !tour.shell()->optimizationDialog() || failing->hasError(); }) &&
        tour.shell()->optimizationDialog()) {
        // The new home page offers the update again ("稍后").
        if (tour.runtime().app().dialogs()->isOpen()) {
            tour.runtime().app().dialogs()->answer(0);
            tour.driver().gone(QStringLiteral("messageDialogText"));
        }
        tour.shoot(QStringLiteral("21-optimization-error"));
    } else
        std::fprintf(stderr, "the optimisation did not fail with every edge refusing\n");
    tour.admin(QStringLiteral("/reset"));
    // Closed explicitly so that the runtime is shut down in order while the devstack is still
    // running.
    tour.close();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    solvane::skipOpenSslCleanupAtExit();
    // Done before the application object and the tour exist, so that nothing they read or write
    // lands in the real user's folders.
    test::isolateUserFolders();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Solvane"));
    QCoreApplication::setApplicationName(QStringLiteral("SolvaneVPN"));
    // The style has to be chosen before any QML that uses the controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Checked after QApplication is built, since it removes the options Qt handles itself:
    // "-platform offscreen shots" leaves just the folder, and argc is 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: solvane-screenshot-tour OUTPUT_DIR\n");
        return 64;
    }
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));
    return run(QString::fromLocal8Bit(argv[1]));
}
