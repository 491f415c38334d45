// Start-up time and memory of the window beside a bare Qt Quick window (one text item), on the same platform
// in the same run. Each measurement is a fresh process; the parent times it from start to the lines the child
// prints. Reports medians and ratios (window / bare), and a second reference beside the first: the same bare
// window drawing its text in Chinese, which loads the CJK font the window's Chinese text needs:
//   first frame   process start → the first frame (the splash, or the bare window's text)
//   login page    process start → the first frame of the login page ready for input (no stored login; the
//                 remembered credentials read and the keyboard focus in the username field)
//   idle memory   resident set size after login, home shown and idle, beside the bare window's, idle as long
// Run by scripts/bench window, inside the sandbox, against a devstack (all loopback).
#include "devstack/devstack_process.h"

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
#include <QProcess>
#include <QQmlApplicationEngine>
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
#include <vector>

using namespace solvane;

namespace {

constexpr int kRuns = 5;
constexpr int kIdleMs = 3000;

qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return -1;
}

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

// With BENCH_SMAPS set, each child also writes its 40 largest resident mappings (KiB, by file; anonymous
// memory as "[anon]") to its error output, which the parent then passes on: where the memory goes.
bool smapsWanted() {
    return qEnvironmentVariableIsSet("BENCH_SMAPS");
}

void dumpSmaps() {
    if (!smapsWanted())
        return;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    smaps.open(QIODevice::ReadOnly);
    std::map<QByteArray, long long> residentByName;
    QByteArray current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !parts[0].endsWith(':'))
            current = parts.size() >= 6 ? parts[5] : QByteArray("[anon]");
        else if (line.startsWith("Rss:"))
            residentByName[current] += parts.value(1).toLongLong();
    }
    std::vector<std::pair<long long, QByteArray>> largest;
    for (const auto& [name, kb] : residentByName)
        largest.emplace_back(kb, name);
    std::sort(largest.rbegin(), largest.rend());
    largest.resize(std::min<size_t>(largest.size(), 40));
    for (const auto& [kb, name] : largest)
        std::fprintf(stderr, "smaps %8lld %s\n", kb, name.constData());
}

int bareChild(bool chinese) {
    QQmlApplicationEngine engine;
    engine.loadData(QStringLiteral("import QtQuick\nWindow { width: 420; height: 780; visible: true\n"
                                   "Text { anchors.centerIn: parent; text: \"%1\" } }")
                        .arg(chinese ? QStringLiteral("启动中...") : QStringLiteral("Solvane VPN"))
                        .toUtf8());
    afterFirstFrame(qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst()), "first-frame");
    idle(kIdleMs);
    std::printf("rss-kb %lld\n", residentKb());
    dumpSmaps();
    return 0;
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
    std::printf("rss-kb %lld\n", residentKb());
    dumpSmaps();
    return 0;
}

// Runs one child; returns the milliseconds at which each timed line arrived, and the reported memory.
std::map<std::string, double> runChild(const QString& mode, const QProcessEnvironment& environment) {
    QProcess child;
    child.setProcessEnvironment(environment);
    std::map<std::string, double> seen;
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
    if (smapsWanted())
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
    if (!child.waitForStarted())
        return seen;
    if (!runLoop(loop, 180000)) {
        child.kill();
        child.waitForFinished();
    }
    return seen;
}

double first(const std::vector<double>& values) {
    return values.empty() ? -1 : values.front();
}

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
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

    std::map<std::string, std::vector<double>> bare, bareChinese, window, home;
    for (int i = 0; i < kRuns; ++i) {
        for (const auto& [key, value] : runChild(QStringLiteral("bare"), environment))
            bare[key].push_back(value);
        for (const auto& [key, value] : runChild(QStringLiteral("bare-chinese"), environment))
            bareChinese[key].push_back(value);
        for (const auto& [key, value] : runChild(QStringLiteral("window"), environment))
            window[key].push_back(value);
    }
    for (int i = 0; i < kRuns; ++i)
        for (const auto& [key, value] : runChild(QStringLiteral("home"), environment))
            home[key].push_back(value);

    const double bareFrame = median(bare["first-frame"]);
    const double bareRss = median(bare["rss-kb"]);
    const double zhFrame = median(bareChinese["first-frame"]);
    const double zhRss = median(bareChinese["rss-kb"]);
    const double frame = median(window["first-frame"]);
    const double login = median(window["login-page"]);
    const double rss = median(home["rss-kb"]);
    std::printf("platform %s, %d runs each, medians\n", qPrintable(QGuiApplication::platformName()), kRuns);
    std::printf("%-34s %10s %10s %8s %12s %8s\n", "", "window", "bare", "ratio", "bare (zh)", "ratio");
    std::printf("%-34s %8.0f ms %7.0f ms %7.2fx %9.0f ms %7.2fx\n", "start -> first frame", frame, bareFrame,
                frame / bareFrame, zhFrame, frame / zhFrame);
    std::printf("%-34s %8.0f ms %7.0f ms %7.2fx %9.0f ms %7.2fx\n", "start -> login page (vs bare frame)",
                login, bareFrame, login / bareFrame, zhFrame, login / zhFrame);
    std::printf("%-34s %7.0f MiB %6.0f MiB %7.2fx %8.0f MiB %7.2fx\n", "idle resident memory (home)",
                rss / 1024, bareRss / 1024, rss / bareRss, zhRss / 1024, rss / zhRss);
    // The first run of each found the caches of the sandbox's fresh home empty, as on a first launch.
    std::printf("first runs (empty caches): window first frame %.0f ms, login page %.0f ms; bare first frame "
                "%.0f ms, bare (zh) %.0f ms\n",
                first(window["first-frame"]), first(window["login-page"]), first(bare["first-frame"]),
                first(bareChinese["first-frame"]));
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
    if (args.size() == 3 && args[1] == QLatin1String("--child")) {
        if (args[2] == QLatin1String("bare") || args[2] == QLatin1String("bare-chinese"))
            return bareChild(args[2] == QLatin1String("bare-chinese"));
        return windowChild(args[2] == QLatin1String("home"));
    }
    return parent();
}
