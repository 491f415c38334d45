// Start-up time and memory of the window beside its reference, a separate minimal Qt Quick program
// (window_bare_reference: Qt only, drawing the splash's Chinese line in the same system font), on the same
// platform in the same run. Each measurement is a fresh process; the parent times it from start to the lines
// the child prints, and a child that fails or never prints what it should fails the whole run. Reports
// medians and ratios (window / reference), and beside them the same program drawing a bare login form of the
// Material controls (window_bare_reference --form): what the style costs by itself, the least any page made
// of it can take.
//   first frame   process start → the first frame (the splash, or the reference's text)
//   login page    process start → the first frame of the login page ready for input (no stored login; the
//                 remembered credentials read and the keyboard focus in the username field)
//   idle memory   resident set size after login, home shown and idle, beside the reference's, idle as long
// Run by scripts/bench window, inside the sandbox, against a devstack (all loopback).
#include "devstack/devstack_process.h"
#include "process_memory.h"

#include "account/api_client.h"
#include "app_data/app_data_controller.h"
#include "app_runtime.h"
#include "client_context.h"
#include "pages/login_page_state.h"
#include "pages/root_shell_state.h"
#include "support/pump.h"
#include "support/wait.h"
#include "transport/openssl_exit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace solvane;

namespace {

constexpr int kRuns = 5;
constexpr int kIdleMs = 3000;

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void afterFirstFrame(QQuickWindow* window, const char* line) {
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [line] { say(line); }, Qt::SingleShotConnection);
}

// What is timed runs the event loop as the application does (QApplication::exec). QTest's waits would not do:
// they process events in rounds with a 10 ms sleep between them, which delays every step of the client's
// asynchronous work (each keychain and network round trip) by up to 10 ms, and the parent's reading of each
// timed line as much.
bool runLoop(QEventLoop& loop, int limitMs) {
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    limit.start(limitMs);
    return loop.exec() == 0;
}

void idle(int ms) {
    QEventLoop loop;
    runLoop(loop, ms);
}

std::atomic<bool> loginReady{false};
std::atomic<bool> loginShown{false};

// The login page counts as shown with the first frame that draws it ready for input: its state has put the
// remembered credentials (or nothing) into the fields and the keyboard focus is in the username field. The
// state is read while the scene is synchronised (the UI thread waits then) and reported when that frame has
// been swapped.
void reportInteractiveLogin(QQuickWindow* window, app::App& app, QEventLoop& loop) {
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [window, &app] {
            const auto* login = qobject_cast<app::LoginPageState*>(app.page());
            const QQuickItem* focused = window->activeFocusItem();
            loginReady = login && login->started() && focused &&
                         focused->objectName() == QLatin1String("loginUsername");
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&loop] {
            if (loginReady && !loginShown.exchange(true)) {
                say("login-page");
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            }
        },
        Qt::DirectConnection);
    // A state change that alters no pixel draws no frame: every change that can make the page ready asks for
    // one, so the frame that shows it ready is drawn as soon as it is.
    QObject::connect(window, &QQuickWindow::activeFocusItemChanged, window, &QQuickWindow::update);
    QObject::connect(&app, &app::App::pageChanged, window, [window, &app] {
        window->update();
        if (auto* login = qobject_cast<app::LoginPageState*>(app.page()))
            QObject::connect(login, &app::LoginPageState::changed, window, &QQuickWindow::update);
    });
}

int windowChild(bool home) {
    Settings settings = Settings::load();
    if (home) {
        ClientContext seed({settings, {}, {}});
        test::wait(
            seed.api().login(qEnvironmentVariable("BENCH_EMAIL"), qEnvironmentVariable("BENCH_PASSWORD")));
    }
    test::wait(app::AppRuntime::ensureRuleFiles());
    app::AppRuntime::Options options;
    options.context.settings = settings;
    options.desktopWindow = false;
    app::AppRuntime runtime(std::move(options));
    afterFirstFrame(runtime.window(), "first-frame");
    app::App& app = runtime.app();
    if (!home) {
        QEventLoop loop;
        reportInteractiveLogin(runtime.window(), app, loop);
        if (!runLoop(loop, 60000))
            return 1;
        // The window stays open as long as the bare one does: its background work (the domain refresh that
        // stores the pins for the next start) ends as it would for a user, not cut off by the measurement.
        idle(kIdleMs);
        return 0;
    }
    // Untimed: the memory is read once the window has idled on the home page.
    const bool settled = test::pumpUntil(
        [&] {
            auto* shell = qobject_cast<app::RootShellState*>(app.page());
            return shell && runtime.context().appData().optimizedConfigJson() && !shell->optimizationDialog();
        },
        std::chrono::minutes(2));
    if (!settled)
        return 1;
    idle(kIdleMs);
    std::printf("rss-kb %lld\n", static_cast<long long>(bench::residentKb()));
    bench::dumpLargestMappings();
    return 0;
}

using Sample = std::map<std::string, double>;

// Runs one child to its end; returns the milliseconds at which each timed line arrived and the reported
// memory, or nothing (after saying why) when the child failed or did not print every line in `expected`.
std::optional<Sample> runChild(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment,
                               const std::vector<std::string>& expected) {
    QProcess child;
    child.setProcessEnvironment(environment);
    Sample seen;
    QElapsedTimer clock;
    QByteArray pending;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        pending += child.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.startsWith("rss-kb "))
                seen["rss-kb"] = line.mid(7).toDouble();
            else if (line == "first-frame" || line == "login-page")
                seen[line.toStdString()] = double(clock.nsecsElapsed()) / 1e6;
        }
    });
    clock.start();
    if (qEnvironmentVariableIsSet("BENCH_SMAPS"))
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    const QString name = QStringLiteral("%1 %2").arg(QFileInfo(program).fileName(), arguments.join(u' '));
    child.start(program, arguments);
    if (!child.waitForStarted()) {
        std::fprintf(stderr, "%s did not start: %s\n", qPrintable(name), qPrintable(child.errorString()));
        return std::nullopt;
    }
    if (!runLoop(loop, 180000)) {
        child.kill();
        child.waitForFinished();
        std::fprintf(stderr, "%s did not end within 3 minutes\n", qPrintable(name));
        return std::nullopt;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (exit code %d):\n%s\n", qPrintable(name), child.exitCode(),
                     child.readAllStandardError().right(4096).constData());
        return std::nullopt;
    }
    for (const std::string& line : expected)
        if (!seen.contains(line) || seen[line] <= 0) {
            std::fprintf(stderr, "%s ended without reporting %s\n", qPrintable(name), line.c_str());
            return std::nullopt;
        }
    return seen;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int parent() {
    test::DevstackProcess devstack({QStringLiteral("--quiet")});
    QFile file(devstack.stateDir() + QStringLiteral("/demo-account.json"));
    file.open(QIODevice::ReadOnly);
    const auto demo = nlohmann::json::parse(file.readAll().toStdString());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SOLVANE_SETTINGS"), devstack.profilePath());
    environment.insert(QStringLiteral("BENCH_EMAIL"),
                       QString::fromStdString(demo["email"].get<std::string>()));
    environment.insert(QStringLiteral("BENCH_PASSWORD"),
                       QString::fromStdString(demo["password"].get<std::string>()));

    const QString self = QCoreApplication::applicationFilePath();
    const QString reference = QStringLiteral(WINDOW_BARE_REFERENCE);
    QProcessEnvironment formEnvironment = environment;
    formEnvironment.insert(QStringLiteral("QT_QUICK_CONTROLS_STYLE"), QStringLiteral("Material"));
    std::map<std::string, std::vector<double>> bare, form, window, home;
    const auto collect = [](std::map<std::string, std::vector<double>>& into,
                            const std::optional<Sample>& sample) {
        if (!sample)
            return false;
        for (const auto& [key, value] : *sample)
            into[key].push_back(value);
        return true;
    };
    for (int i = 0; i < kRuns; ++i) {
        if (!collect(bare, runChild(reference, {QString::number(kIdleMs)}, environment,
                                    {"first-frame", "rss-kb"})) ||
            !collect(form, runChild(reference, {QStringLiteral("--form"), QString::number(kIdleMs)},
                                    formEnvironment, {"first-frame", "rss-kb"})) ||
            !collect(window, runChild(self, {QStringLiteral("--child"), QStringLiteral("window")},
                                      environment, {"first-frame", "login-page"})))
            return 1;
    }
    for (int i = 0; i < kRuns; ++i)
        if (!collect(home, runChild(self, {QStringLiteral("--child"), QStringLiteral("home")}, environment,
                                    {"rss-kb"})))
            return 1;

    const double bareFrame = median(bare["first-frame"]);
    const double bareRss = median(bare["rss-kb"]);
    const double formFrame = median(form["first-frame"]);
    const double formRss = median(form["rss-kb"]);
    const double frame = median(window["first-frame"]);
    const double login = median(window["login-page"]);
    const double rss = median(home["rss-kb"]);
    std::printf("platform %s, %d runs each, medians\n", qPrintable(QGuiApplication::platformName()), kRuns);
    std::printf("%-36s %10s %10s %8s\n", "", "window", "reference", "ratio");
    std::printf("%-36s %7.0f ms %7.0f ms %7.2fx\n", "start -> first frame", frame, bareFrame,
                frame / bareFrame);
    std::printf("%-36s %7.0f ms %7.0f ms %7.2fx\n", "start -> login page (vs first frame)", login, bareFrame,
                login / bareFrame);
    std::printf("%-36s %6.0f MiB %6.0f MiB %7.2fx\n", "idle resident memory (home)", rss / 1024,
                bareRss / 1024, rss / bareRss);
    std::printf(
        "bare Material login form: %.0f ms (%.2fx the reference; the window's login page %.2fx of it), "
        "%.0f MiB (%.2fx; the window on its home page %.2fx of it)\n",
        formFrame, formFrame / bareFrame, login / formFrame, formRss / 1024, formRss / bareRss,
        rss / formRss);
    // The first run of each found the caches of the sandbox's fresh home empty, as on a first launch.
    std::printf(
        "first runs (empty caches): window first frame %.0f ms, login page %.0f ms; reference %.0f ms\n",
        window["first-frame"].front(), window["login-page"].front(), bare["first-frame"].front());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    solvane::skipOpenSslCleanupAtExit();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Solvane"));
    QCoreApplication::setApplicationName(QStringLiteral("SolvaneVPN"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--child"))
        return windowChild(args[2] == QLatin1String("home"));
    return parent();
}
