// Opening a stored chat history of 10,000 messages in the window (which shows its newest page), beside raw
// SQLite reads in the same run: of the rows shown, and of every row. The chat page is opened from the login
// page against the devstack's chat server (whose message list is made to fail, so that the stored history
// stays on screen); the time runs from opening the page (which shows the stored messages at once) to the
// first frame drawn with them. The references read the message rows of the kit's SQLite file with the SQLite
// C API. Reports medians and their ratios; a run where the history never shows, opens with another number of
// rows, or a raw read finds another number, fails the benchmark instead. Then, for another user, the time
// from the server taking event sockets again (after it dropped the page's and refused new ones while the
// agent wrote) to that missed message on the page, beside the fresh open. Run by scripts/bench chat, inside
// the sandbox (all loopback).
#include "devstack/chat_console.h"
#include "devstack/devstack_process.h"

#include "app_runtime.h"
#include "chat_kit/chatwoot_parameters.h"
#include "chat_kit/local_storage.h"
#include "pages/custom_chat_page_state.h"
#include "pages/login_page_state.h"
#include "support/temp_environment.h"
#include "support/wait.h"
#include "transport/openssl_exit.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace solvane;

namespace {

constexpr int kMessages = 10000;
constexpr int kRuns = 5;
constexpr int kReconnectRuns = 3;
const QString kUser = QStringLiteral("bench@solvane.test");

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void seed(const QString& path, const test::ChatConsole& console) {
    chat::LocalStorage store(
        chat::ChatBoxDatabase::open(path),
        chat::ChatwootParameters::clientInstanceKeyOf(QString::fromStdString(console.baseUrl()), kUser,
                                                      QString::fromStdString(console.inboxToken())));
    std::vector<chat::ChatwootMessage> messages;
    for (int i = 0; i < kMessages; ++i)
        messages.push_back(chat::ChatwootMessage::fromJson(
            chat::Json{{"id", i + 1},
                       {"content", "第 " + std::to_string(i) + " 条：连接香港节点时速度很慢"},
                       {"message_type", i % 2},
                       {"created_at", 1700000000 + i},
                       {"conversation_id", 1}}));
    store.messagesDao.saveAllMessages(messages);
}

// Milliseconds to read the `rows` newest message rows of the file (all when none) with the SQLite C API;
// nothing when it finds another number of rows.
std::optional<double> rawRead(const QString& path, std::optional<int> rows) {
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    // The newest keys first (from the index alone), then their rows.
    sqlite3_prepare_v2(db,
                       "SELECT item.key, item.value FROM (SELECT key FROM boxes WHERE box = ?1"
                       " ORDER BY CAST(key AS INTEGER) DESC LIMIT ?2) AS newest"
                       " JOIN boxes AS item ON item.box = ?1 AND item.key = newest.key",
                       -1, &statement, nullptr);
    const QByteArray box = chat::boxes::kMessages.toUtf8();
    sqlite3_bind_text(statement, 1, box.constData(), int(box.size()), SQLITE_STATIC);
    sqlite3_bind_int(statement, 2, rows.value_or(-1));
    std::vector<QString> values;
    while (sqlite3_step(statement) == SQLITE_ROW)
        values.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                                           sqlite3_column_bytes(statement, 1)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (values.size() != size_t(rows.value_or(kMessages))) {
        std::fprintf(stderr, "raw read found %zu rows\n", values.size());
        return std::nullopt;
    }
    return ms;
}

// Milliseconds from opening the chat page of `user` to the first frame drawn with its stored history (any
// frame when `rows` is zero); nothing (after saying why) when the history never shows or opens with another
// number of rows than `rows`.
std::optional<double> openHistory(app::AppRuntime& runtime, const QString& user, int rows) {
    auto* login = qobject_cast<app::LoginPageState*>(runtime.app().page());
    login->setUsername(user);
    QElapsedTimer timer;
    double ms = -1;
    QObject scope; // ends the frame watch with this run
    // The page shows the stored history as it opens: the first frame after that has it.
    QObject::connect(runtime.window(), &QQuickWindow::frameSwapped, &scope, [&] {
        app::CustomChatPageState* chat = runtime.app().chatPage();
        if (ms < 0 && chat && chat->messages()->count() >= std::min(rows, 1))
            ms = double(timer.nsecsElapsed()) / 1e6;
    });
    timer.start();
    login->supportChat();
    app::CustomChatPageState* chat = runtime.app().chatPage();
    runtime.window()->update();
    if (!QTest::qWaitFor([&] { return ms >= 0; }, 120000)) {
        std::fprintf(stderr, "the history never showed\n");
        return std::nullopt;
    }
    if (const int shown = chat->messages()->count(); shown != rows) {
        std::fprintf(stderr, "the page opened with %d rows instead of %d\n", shown, rows);
        return std::nullopt;
    }
    chat->back();
    if (!QTest::qWaitFor([&] { return runtime.app().chatPage() == nullptr; }, 10000)) {
        std::fprintf(stderr, "the page did not close\n");
        return std::nullopt;
    }
    return ms;
}

// Milliseconds from the chat server taking event sockets again, after it dropped the page's and refused new
// ones while the agent wrote, to the missed message on the page (the reconnection's backoff included);
// nothing (after saying why) when it never shows.
std::optional<double> reconnectToMissed(app::AppRuntime& runtime, const test::ChatConsole& console) {
    const QString user = QStringLiteral("reconnect@solvane.test");
    qobject_cast<app::LoginPageState*>(runtime.app().page())->setUsername(user);
    qobject_cast<app::LoginPageState*>(runtime.app().page())->supportChat();
    app::CustomChatPageState* chat = runtime.app().chatPage();
    auto shows = [&](const QString& text) {
        for (const auto& m : chat->messages()->messages())
            if (m.text == text)
                return true;
        return false;
    };
    if (!QTest::qWaitFor([&] { return chat->isConnected(); }, 60000)) {
        std::fprintf(stderr, "the chat never connected\n");
        return std::nullopt;
    }
    const std::string conversation =
        std::to_string(console.conversationOf(user.toStdString())["id"].get<long long>());
    console.console("POST", "/sockets/refuse?seconds=60");
    console.console("POST", "/drop");
    if (!QTest::qWaitFor([&] { return !chat->isConnected(); }, 60000)) {
        std::fprintf(stderr, "the dropped socket was never noticed\n");
        return std::nullopt;
    }
    const QString missed = QStringLiteral("断线期间的回复 %1").arg(QDateTime::currentMSecsSinceEpoch());
    console.console("POST", "/conversations/" + conversation + "/messages",
                    nlohmann::json{{"content", missed.toStdString()}});
    QElapsedTimer timer;
    timer.start();
    console.console("POST", "/sockets/refuse?seconds=0");
    if (!QTest::qWaitFor([&] { return shows(missed); }, 120000)) {
        std::fprintf(stderr, "the missed message never showed\n");
        return std::nullopt;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    chat->back();
    if (!QTest::qWaitFor([&] { return runtime.app().chatPage() == nullptr; }, 10000)) {
        std::fprintf(stderr, "the page did not close\n");
        return std::nullopt;
    }
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    solvane::skipOpenSslCleanupAtExit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    test::isolateUserFolders();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Solvane"));
    QCoreApplication::setApplicationName(QStringLiteral("SolvaneVPN"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    test::DevstackProcess devstack({QStringLiteral("--quiet")});
    const test::ChatConsole console(devstack);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("chat.sqlite"));
    seed(path, console);
    console.console("POST", "/faults?path=/messages&status=500");

    test::wait(app::AppRuntime::ensureRuleFiles());
    app::AppRuntime::Options options;
    options.context.settings = Settings::fromFile(devstack.profilePath());
    options.app.links = app::LinkOpener::Mode::Capture;
    options.app.interfaceNames = [] { return QStringList(); };
    options.app.chat.databasePath = path;
    options.desktopWindow = false;
    app::AppRuntime runtime(std::move(options));
    if (!QTest::qWaitForWindowExposed(runtime.window()) ||
        !QTest::qWaitFor([&] { return runtime.app().pageKind() == QStringLiteral("LoginPage"); }, 60000)) {
        std::fprintf(stderr, "the login page never showed\n");
        return 1;
    }

    std::vector<double> page;
    std::vector<double> raw;
    std::vector<double> rawAll;
    std::vector<double> empty; // the same page without a stored history
    for (int run = 0; run < kRuns; ++run) {
        const auto pageMs = openHistory(runtime, kUser, app::CustomChatPageState::kHistoryPageSize);
        const auto emptyMs = openHistory(runtime, QStringLiteral("empty@solvane.test"), 0);
        const auto rawMs = rawRead(path, app::CustomChatPageState::kHistoryPageSize);
        const auto rawAllMs = rawRead(path, std::nullopt);
        if (!pageMs || !emptyMs || !rawMs || !rawAllMs)
            return 1;
        page.push_back(*pageMs);
        empty.push_back(*emptyMs);
        raw.push_back(*rawMs);
        rawAll.push_back(*rawAllMs);
    }
    // The reconnection runs against a server whose message list works again.
    console.console("POST", "/faults");
    std::vector<double> reconnect;
    for (int run = 0; run < kReconnectRuns; ++run) {
        const auto ms = reconnectToMissed(runtime, console);
        if (!ms)
            return 1;
        reconnect.push_back(*ms);
    }
    const double pageMs = median(page);
    const double rawMs = median(raw);
    const double rawAllMs = median(rawAll);
    std::printf("chat history: %d stored messages, the newest %d shown at first, median of %d runs\n",
                kMessages, app::CustomChatPageState::kHistoryPageSize, kRuns);
    std::printf("  page, opening to first frame       %8.1f ms\n", pageMs);
    std::printf("  (the page without a history        %8.1f ms)\n", median(empty));
    std::printf("  raw SQLite read of the rows shown  %8.2f ms\n", rawMs);
    std::printf("  ratio page / raw shown             %8.1f x\n", pageMs / rawMs);
    std::printf("  ratio (page - no history) / raw shown %5.1f x\n", (pageMs - median(empty)) / rawMs);
    std::printf("  raw SQLite read of every row       %8.1f ms\n", rawAllMs);
    std::printf("  ratio page / raw every row         %8.1f x\n", pageMs / rawAllMs);
    std::printf("reconnection, median of %d runs\n", kReconnectRuns);
    std::printf("  server back to missed message      %8.1f ms\n", median(reconnect));
    std::printf("  (a fresh open to its first frame   %8.1f ms)\n", pageMs);
    test::wait(runtime.context().shutdown());
    return 0;
}
