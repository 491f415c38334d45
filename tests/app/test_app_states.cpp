// The window's page states and services without a network: the optimisation dialog's line rules and failure,
// the location chooser's search, dots, delays, batches, favourites, remembered choice and its test's notices,
// the shell's node-list rules, the home page's texts (read again in a new interface language) and update
// check, and the services' own rules.
#include "app_data/app_data_controller.h"
#include "client_context.h"
#include "connection/connection_controller.h"
#include "infra/instance_registry.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "infra/translations.h"
#include "location_rows.h"
#include "notice_log.h"
#include "pages/cf_optimization_dialog_state.h"
#include "pages/choose_location_page_state.h"
#include "pages/favourite_locations.h"
#include "pages/home_page_state.h"
#include "pages/location_list_model.h"
#include "pages/root_shell_state.h"
#include "services/app_services.h"
#include "services/clipboard.h"
#include "services/dialog_service.h"
#include "services/link_opener.h"
#include "services/navigator.h"
#include "services/notifier.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::app;
using namespace std::chrono_literals;

namespace {

// Bundles one set of services for a page under test. The notice log is built on the notifier, so
// the notifier has to stay declared above it. Pages act on these very objects, which is how a test
// can read a dialog or notice afterwards, so a bundle must outlive the page that was given its
// all().
struct Services {
    Navigator navigator;
    Notifier notifier;
    test::NoticeLog notices{notifier};
    DialogService dialogs;
    // In capture mode the tests read the accepted addresses back through opened().
    LinkOpener links{LinkOpener::Mode::Capture};
    Clipboard clipboard;
    AppServices all() { return {navigator, notifier, dialogs, links, clipboard}; }
};

// Builds a node with only the fields a test cares about. The first argument is "JP" for every
// node, even the Hong Kong and Singapore ones, so a search for "jp" that finds no 香港 row also
// shows that this field is not searched. Leaving out the id or tag matters to the tests on
// reselection, delay updates and remembered tags.
VpnServer node(const QString& name, const QString& address, std::optional<qint64> id = {},
               std::optional<QString> tag = {}) {
    return VpnServer(QStringLiteral("JP"), name, address, false, id, {}, tag);
}

} // namespace

// Feeds each line to a new dialog and compares everything the window would show. A shared dialog
// would not do, since an error outlives the lines after it.
TEST(CFOptimizationDialogState, ProgressLinesFollowTheLineRules) {
    struct Case {
        QString line;
        bool completed, error;
        QString icon, title, percent;
        bool bar, hint, dismissible;
    };
    // Neither the ✅ mark nor the word 完成 is enough to finish the run: the first line has only the
    // mark, the second only the word, and both leave the spinner at 0%. The third has both and
    // completes. ❌ counts as a failure at the start of a line, so the last case, with the mark
    // further in, is ordinary progress.
    const std::vector<Case> cases{
        {QStringLiteral("✅ [轮1] 端口443 -> 127.0.1.2"), false, false, "spinner", "正在获取优质入口", "0%",
         true, true, false},
        {QStringLiteral("第 1 轮完成：2/3 个节点成功"), false, false, "spinner", "正在获取优质入口", "0%",
         true, true, false},
        {QStringLiteral("✅ 优选完成：3/3 个节点已更新"), true, false, "check", "正在获取优质入口", "100%",
         true, false, true},
        {QStringLiteral("❌ [轮1] 端口8443 未找到可用入口"), false, true, "error", "入口获取失败", "0%", false,
         false, true},
        {QStringLiteral("x ❌ not at the start"), false, false, "spinner", "正在获取优质入口", "0%", true,
         true, false},
    };
    for (const auto& c : cases) {
        CFOptimizationDialogState dialog;
        dialog.updateMessage(c.line);
        EXPECT_EQ(dialog.message(), c.line);
        EXPECT_EQ(dialog.isCompleted(), c.completed) << c.line.toStdString();
        EXPECT_EQ(dialog.hasError(), c.error) << c.line.toStdString();
        EXPECT_EQ(dialog.icon(), c.icon) << c.line.toStdString();
        EXPECT_EQ(dialog.title(), c.title) << c.line.toStdString();
        EXPECT_EQ(dialog.percentText(), c.percent) << c.line.toStdString();
        EXPECT_EQ(dialog.showsBar(), c.bar) << c.line.toStdString();
        EXPECT_EQ(dialog.showsHint(), c.hint) << c.line.toStdString();
        EXPECT_EQ(dialog.isDismissible(), c.dismissible) << c.line.toStdString();
        // The error box has no column of its own in the table because it must appear exactly when
        // the error flag is set.
        EXPECT_EQ(dialog.showsErrorBox(), c.error) << c.line.toStdString();
        if (c.error) {
            EXPECT_EQ(dialog.errorDetailText(), c.line);
        }
    }
}

// Completion and error are separate flags, and a later success line does not clear the error. With
// both set, completion picks the icon while the error picks the title, hides the bar and keeps the
// box. The detail text stays on the ❌ line that failed instead of following the newest message.
TEST(CFOptimizationDialogState, AFailedPortThenTheFinalLineShowsTheCheckWithTheFailureTitleAndNoBar) {
    CFOptimizationDialogState dialog;
    dialog.updateMessage(QStringLiteral("❌ [轮1] 端口8443 未找到可用入口"));
    dialog.updateMessage(QStringLiteral("✅ 优选完成：2/3 个节点已更新"));
    EXPECT_EQ(dialog.icon(), QStringLiteral("check"));
    EXPECT_EQ(dialog.title(), QStringLiteral("入口获取失败"));
    EXPECT_FALSE(dialog.showsBar());
    EXPECT_TRUE(dialog.showsErrorBox());
    EXPECT_EQ(dialog.errorDetailText(), QStringLiteral("❌ [轮1] 端口8443 未找到可用入口"));
}

// Covers both ways a successful dialog closes: by its own timer, and by the user before that timer
// runs out. In the second, closed must still be emitted just once, or a listener would handle the
// same closing twice.
TEST(CFOptimizationDialogState, SuccessClosesItselfAfterTheDelayAndAnEarlierCloseLeavesNothingToClose) {
    CFOptimizationDialogState dialog(50ms);
    QSignalSpy closed(&dialog, &CFOptimizationDialogState::closed);
    EXPECT_FALSE(dialog.isDismissible());
    // Back is ignored while the run is still going, because the dialog is not yet dismissible.
    dialog.back();
    EXPECT_TRUE(dialog.isShown());
    dialog.completeWithSuccess();
    EXPECT_EQ(dialog.message(), QStringLiteral("✅ 优质入口获取完成"));
    EXPECT_EQ(dialog.percentText(), QStringLiteral("100%"));
    // Runs the event loop until the 50 ms timer has closed the dialog. The 2000 ms is only an
    // upper limit for a slow machine, not the expected time.
    ASSERT_TRUE(closed.wait(2000));
    EXPECT_FALSE(dialog.isShown());

    CFOptimizationDialogState early(50ms);
    QSignalSpy earlyClosed(&early, &CFOptimizationDialogState::closed);
    early.completeWithSuccess();
    early.back();
    EXPECT_EQ(earlyClosed.size(), 1);
    // Waits three times the 50 ms delay, so a timer left running by the early close would have
    // fired and shown up as a second signal.
    QTest::qWait(150);
    EXPECT_EQ(earlyClosed.size(), 1);
    // A line that arrives after closing is dropped: even one starting with ❌ must not set the
    // error flag.
    early.updateMessage(QStringLiteral("❌ late"));
    EXPECT_FALSE(early.hasError());
}

// An error has no automatic close. The 50 ms wait is five times this dialog's 10 ms delay, so a
// timer started by mistake would have closed it by then. As no ❌ line came first, the detail box
// shows its default text, which differs from the message.
TEST(CFOptimizationDialogState, ErrorStaysOpenWithItsTextsUntilClosed) {
    CFOptimizationDialogState dialog(10ms);
    dialog.completeWithError();
    EXPECT_EQ(dialog.message(), QStringLiteral("❌ 入口获取失败"));
    EXPECT_EQ(dialog.errorDetailText(), QStringLiteral("网络入口获取失败，将使用默认配置"));
    QTest::qWait(50);
    EXPECT_TRUE(dialog.isShown());
    dialog.back();
    EXPECT_FALSE(dialog.isShown());
}

// Calling completeWithError() overrides whatever the progress lines had set. This differs from a
// success line following a ❌ line, where both flags stay on and the check icon wins.
TEST(CFOptimizationDialogState, AFailedRunShowsOnlyTheFailureWhateverItsLinesSaidBefore) {
    // The three runs are: no line at all, a line that had already marked the dialog as completed
    // although 0 of 3 nodes were updated, and lines that had already set the error.
    const std::vector<QStringList> runs{
        {},
        {QStringLiteral("✅ 优选完成：0/3 个节点已更新")},
        {QStringLiteral("❌ [轮3] 端口8443 未找到有效 IP"),
         QStringLiteral("❌ 未找到可用入口：0/3 个节点已更新")},
    };
    for (const QStringList& lines : runs) {
        const std::string run = lines.join(QStringLiteral(" | ")).toStdString();
        CFOptimizationDialogState dialog;
        for (const QString& line : lines)
            dialog.updateMessage(line);
        dialog.completeWithError();
        EXPECT_EQ(dialog.icon(), QStringLiteral("error")) << run;
        EXPECT_EQ(dialog.title(), QStringLiteral("入口获取失败")) << run;
        EXPECT_EQ(dialog.message(), QStringLiteral("❌ 入口获取失败")) << run;
        EXPECT_FALSE(dialog.isCompleted()) << run;
        EXPECT_FALSE(dialog.showsBar()) << run;
        EXPECT_TRUE(dialog.isDismissible()) << run;
        // The detail text is checked along with the title and message, so a success line from the
        // second run cannot survive in any of the three.
        for (const QString& text : {dialog.title(), dialog.message(), dialog.errorDetailText()}) {
            EXPECT_FALSE(text.contains(QStringLiteral("✅"))) << run << ": " << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("完成"))) << run << ": " << text.toStdString();
        }
    }
}

TEST(HomePageTexts, LastCheckTexts) {
    // The zone is passed in so that the expected times do not depend on the machine running the
    // test.
    const QTimeZone utc = QTimeZone::utc();
    const auto at = [](std::optional<qint64> lastCheckAt) {
        return VpnServer(QStringLiteral("JP"), QStringLiteral("东京"), QStringLiteral("jp.example"), false, 1,
                         lastCheckAt);
    };
    struct Case {
        VpnServer server;
        QString text;
    };
    // The stored time may be in seconds or milliseconds, and its size decides which. Values up to
    // 2000000000 are read as seconds, giving 2033-05-18. One more is read as milliseconds:
    // 2000000001 / 1000 is about 2000000 seconds, or 23 days, 3 hours, 33 minutes and 20 seconds
    // after the epoch, hence 1970-01-24. A missing, zero or negative time shows "--", and the
    // smart choice has a text of its own instead of a time.
    const std::vector<Case> cases{
        {VpnServer::smartChoice(), QStringLiteral("默认选择延迟最低的线路")},
        {at({}), QStringLiteral("Last check: --")},
        {at(0), QStringLiteral("Last check: --")},
        {at(-5), QStringLiteral("Last check: --")},
        {at(1700000000), QStringLiteral("Last check: 2023-11-14 22:13:20")},
        {at(1700000000000), QStringLiteral("Last check: 2023-11-14 22:13:20")},
        {at(2000000000), QStringLiteral("Last check: 2033-05-18 03:33:20")},
        {at(2000000001), QStringLiteral("Last check: 1970-01-24 03:33:20")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomePageState::formatLastCheck(c.server, utc), c.text) << c.text.toStdString();
}

TEST(ChooseLocationRules, SearchMatchesNameOrAddressIgnoringCase) {
    struct Case {
        QString name, address, query;
        bool matches;
    };
    // Either field may match on its own: "jp" finds the second node only through its address. An
    // empty query matches, so clearing the search brings the full list back. The query is used as
    // typed: "sg." matches sg.example, while "sg " with its trailing space does not.
    const std::vector<Case> cases{
        {"JP 东京 01", "tokyo.example", "jp", true}, {"东京 01", "edge.JP.example", "jp", true},
        {"香港 01", "hk.example", "jp", false},      {"香港 01", "hk.example", "", true},
        {"香港 01", "hk.example", "香港", true},     {"Singapore", "sg.example", "SINGA", true},
        {"Singapore", "sg.example", "sg.", true},    {"Singapore", "sg.example", "sg ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseLocationPageState::matches(node(c.name, c.address), c.query), c.matches)
            << c.name.toStdString() << " / " << c.query.toStdString();
}

TEST(ChooseLocationRules, DotsAndBatches) {
    // No delay, a delay of -1 and a delay of 0 are three different states: not tested, failed, and
    // reachable. Code that treats 0 as "no value" would break the third. copyWithLatency() returns
    // a changed copy, so the same untested node serves every check.
    const VpnServer untested = node("a", "a");
    EXPECT_EQ(ChooseLocationPageState::dotOf(untested), QStringLiteral("untested"));
    EXPECT_EQ(ChooseLocationPageState::dotOf(untested.copyWithLatency(-1)), QStringLiteral("failed"));
    EXPECT_EQ(ChooseLocationPageState::dotOf(untested.copyWithLatency(0)), QStringLiteral("ok"));
    EXPECT_EQ(ChooseLocationPageState::dotOf(untested.copyWithLatency(120)), QStringLiteral("ok"));

    struct Case {
        int names;
        QList<qsizetype> sizes;
    };
    // Batches hold at most 10 names and the last takes the rest, so 25 gives 10, 10 and 5. The
    // edges are 0, which gives no batch instead of one empty batch, and 30, which ends on a full
    // batch with no empty one after it.
    const std::vector<Case> cases{{0, {}},       {1, {1}},          {10, {10}},
                                  {11, {10, 1}}, {25, {10, 10, 5}}, {30, {10, 10, 10}}};
    for (const auto& c : cases) {
        QStringList names;
        for (int i = 0; i < c.names; ++i)
            names.append(QString::number(i));
        QList<qsizetype> sizes;
        // Joining the batches again shows that no name was lost, repeated or moved, which the
        // sizes alone would not reveal.
        QStringList joined;
        for (const QStringList& batch : ChooseLocationPageState::batchesOf(names)) {
            sizes.append(batch.size());
            joined += batch;
        }
        EXPECT_EQ(sizes, c.sizes) << c.names;
        EXPECT_EQ(joined, names) << "order kept for " << c.names;
    }
}

TEST(ChooseLocationRules, DelayTextsAndDescriptionsShowHalfTheMeasuredDelay) {
    struct Case {
        std::optional<qint64> latency; // none: not tested
        QString text, description;
    };
    // The shown delay is half the measured one, with a half rounded up: 101 / 2 = 50.5 becomes 51,
    // and 172 becomes 86. A measured 0 still gets a text, while an untested and a failed node both
    // have an empty delay text and differ only in the description.
    const std::vector<Case> cases{
        {std::nullopt, "", "未检测"}, {-1, "", "不可用"},           {0, "0 ms", "延迟 0 ms"},
        {101, "51 ms", "延迟 51 ms"}, {172, "86 ms", "延迟 86 ms"}, {6000, "3000 ms", "延迟 3000 ms"},
    };
    for (const auto& c : cases) {
        const VpnServer server = c.latency ? node("a", "a").copyWithLatency(*c.latency) : node("a", "a");
        // The -99 only labels the untested case in a failure message; it is never passed to the
        // model.
        EXPECT_EQ(LocationListModel::latencyTextOf(server), c.text) << c.latency.value_or(-99);
        EXPECT_EQ(LocationListModel::descriptionOf(server), c.description) << c.latency.value_or(-99);
    }
}

// Gives each test its own preferences file, an in-memory secure store and three known nodes.
// Member order matters here: the folder comes first and is therefore removed last, after the
// context using a file in it has gone, and the two references can only be bound once the context
// exists.
class ChooseLocationPageTest : public testing::Test {
protected:
    // The registry is global to the process, so it is emptied after each test to keep one test's
    // entries from reaching the next. googletest calls this before the fixture's members are
    // destroyed, so the context is still alive here.
    void TearDown() override { InstanceRegistry::global().clear(); }

    QTemporaryDir folder;
    ClientContext context{{Settings::defaults(), folder.filePath(QStringLiteral("prefs.ini")),
                           std::make_shared<MemorySecureStore>()}};
    PreferenceStore& preferences = context.preferences();
    ConnectionController& connection = context.connection();
    Services services;
    // The tests rely on these positions and differences. The first node has a tag unlike its name,
    // and the other two have no tag. The third has "jp" only in its address, so it stays in a "jp"
    // search while the second drops out.
    QList<VpnServer> servers{node("JP 东京", "tokyo.example", 1, QStringLiteral("东京")),
                             node("香港 01", "hk.example", 2), node("新加坡", "edge.jp.example", 3)};
};

// Starts with the smart choice, where no row may be highlighted, then follows one page through a
// selection, a search and delay results.
TEST_F(ChooseLocationPageTest, RowsFollowTheSearchAndOnlyTheSelectedNodeIsHighlighted) {
    ChooseLocationPageState smart(connection, preferences, services.all(), servers, VpnServer::smartChoice());
    for (const QVariantMap& row : test::rowsOf(*smart.rowModel()))
        EXPECT_FALSE(row.value(QStringLiteral("selected")).toBool());
    EXPECT_TRUE(smart.isSmartSelected());

    ChooseLocationPageState page(connection, preferences, services.all(), servers, servers[1]);
    LocationListModel& model = *page.rowModel();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(test::rowAt(model, 1).value(QStringLiteral("selected")).toBool());
    EXPECT_FALSE(test::rowAt(model, 0).value(QStringLiteral("selected")).toBool());
    QSignalSpy reset(&model, &LocationListModel::modelReset);
    // A search replaces the whole row set with one model reset. Both remaining nodes match "jp" in
    // different fields, the first by name and the other by address.
    page.setSearchQuery(QStringLiteral("JP"));
    EXPECT_EQ(reset.size(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(test::rowAt(model, 0).value(QStringLiteral("name")), QStringLiteral("JP 东京"));
    EXPECT_EQ(test::rowAt(model, 1).value(QStringLiteral("name")), QStringLiteral("新加坡"));
    EXPECT_EQ(test::rowAt(model, 0).value(QStringLiteral("dot")), QStringLiteral("untested"));

    // A delay result changes its one row in place: no reset, one dataChanged for that row, its dot, delay and
    // description.
    QSignalSpy changed(&model, &LocationListModel::dataChanged);
    // The model finds the row by the node's tag, 东京 here. The measured 172 ms appears as 86 ms in
    // the row.
    model.update(servers[0].copyWithLatency(172));
    EXPECT_EQ(reset.size(), 1);
    ASSERT_EQ(changed.size(), 1);
    // The arguments of dataChanged are the first index, the last index and the list of changed
    // roles, so [0][0] is the row and [0][2] the roles.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    const auto roles = changed[0][2].value<QList<int>>();
    for (const int role :
         {LocationListModel::DotRole, LocationListModel::LatencyTextRole, LocationListModel::DescriptionRole})
        EXPECT_TRUE(roles.contains(role)) << role;
    EXPECT_EQ(test::rowAt(model, 0).value(QStringLiteral("dot")), QStringLiteral("ok"));
    EXPECT_EQ(test::rowAt(model, 0).value(QStringLiteral("latencyText")), QStringLiteral("86 ms"));
    EXPECT_EQ(test::rowAt(model, 0).value(QStringLiteral("description")), QStringLiteral("延迟 86 ms"));
    EXPECT_EQ(test::rowAt(model, 1).value(QStringLiteral("dot")), QStringLiteral("untested"));
    // Neither update may touch a row. The tag hk-2 belongs to no row, and 新加坡, although it is on
    // screen, has no tag to be found by.
    model.update(node("香港 02", "hk2.example", 9, QStringLiteral("hk-2")).copyWithLatency(-1));
    model.update(servers[2].copyWithLatency(-1));
    EXPECT_EQ(changed.size(), 1) << "a node not shown, or one without a tag, changes no row";
}

TEST_F(ChooseLocationPageTest, StarredNodesComeFirstInTheirOwnSectionMoveInPlaceAndSurviveARestart) {
    // Reads one role from every row, top to bottom, as strings. Booleans come out as "true" and
    // "false", so order, section and flags can all be compared as plain lists.
    auto column = [](LocationListModel& model, const char* role) {
        QStringList values;
        for (const QVariantMap& row : test::rowsOf(model))
            values.append(row.value(QString::fromLatin1(role)).toString());
        return values;
    };
    const QString all = LocationListModel::othersSection();
    const QString starred = LocationListModel::favouritesSection();
    {
        ChooseLocationPageState page(connection, preferences, services.all(), servers, servers[1]);
        LocationListModel& model = *page.rowModel();
        EXPECT_FALSE(model.hasFavourites());
        QSignalSpy reset(&model, &LocationListModel::modelReset);
        QSignalSpy moved(&model, &LocationListModel::rowsMoved);
        QSignalSpy flagged(&model, &LocationListModel::hasFavouritesChanged);

        // The argument is a row as shown, not a position in the node list. Starring row 2 lifts
        // 新加坡 to the top, and 香港 01 slips from row 1 to row 2, taking its highlight along.
        page.toggleFavourite(2);
        EXPECT_EQ(column(model, "name"), (QStringList{"新加坡", "JP 东京", "香港 01"}));
        EXPECT_EQ(column(model, "section"), (QStringList{starred, all, all}));
        EXPECT_EQ(column(model, "favourite"), (QStringList{"true", "false", "false"}));
        EXPECT_EQ(column(model, "selected"), (QStringList{"false", "false", "true"}));
        EXPECT_TRUE(model.hasFavourites());
        EXPECT_EQ(flagged.size(), 1);
        // Favourites keep the list's order among themselves; an unstarred row goes back to its place.
        page.toggleFavourite(2);
        EXPECT_EQ(column(model, "name"), (QStringList{"香港 01", "新加坡", "JP 东京"}));
        page.toggleFavourite(1);
        EXPECT_EQ(column(model, "name"), (QStringList{"香港 01", "JP 东京", "新加坡"}));
        EXPECT_EQ(column(model, "section"), (QStringList{starred, all, all}));
        // Rows outside 0 to 2 are ignored. The move count below stays at 3, one for each valid
        // toggle.
        page.toggleFavourite(-1);
        page.toggleFavourite(3);
        EXPECT_EQ(reset.size(), 0) << "a star moves rows, the view keeps its delegates";
        EXPECT_EQ(moved.size(), 3);

        // A search lists the matching favourites first too; without one shown, no part has a header.
        page.setSearchQuery(QStringLiteral("example"));
        // Every address contains "example", so all three rows stay and only their order is tested.
        EXPECT_EQ(column(model, "name"), (QStringList{"香港 01", "JP 东京", "新加坡"}));
        page.setSearchQuery(QStringLiteral("jp"));
        // The starred 香港 01 does not match "jp". hasFavourites() speaks of the rows now shown, so
        // it turns false although the star itself is kept.
        EXPECT_EQ(column(model, "name"), (QStringList{"JP 东京", "新加坡"}));
        EXPECT_FALSE(model.hasFavourites());
        page.setSearchQuery(QString());
    }
    // The saved entry for this node, which has no tag, is its name.
    EXPECT_EQ(preferences.getStringList(FavouriteLocations::preferenceKey()), QStringList{"香港 01"});
    // Looks into the file itself, since the store's own getter could answer from memory without
    // anything having been written.
    QFile file(preferences.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(written.contains(FavouriteLocations::preferenceKey()) &&
                written.contains(QStringLiteral("香港 01")))
        << written.toStdString();

    // After a restart, read back from the file: the star and its place, and a tap picks the row shown.
    PreferenceStore reopened(preferences.fileName());
    ChooseLocationPageState page(connection, reopened, services.all(), servers, servers[2]);
    EXPECT_EQ(column(*page.rowModel(), "name"), (QStringList{"香港 01", "JP 东京", "新加坡"}));
    EXPECT_EQ(column(*page.rowModel(), "favourite"), (QStringList{"true", "false", "false"}));
    QSignalSpy finished(&page, &ChooseLocationPageState::finished);
    // Row 0 now shows 香港 01, which is second in the node list. Using the row as an index into that
    // list would wrongly return JP 东京.
    page.selectRow(0);
    // The signal may come during the call or later from the event loop. wait() reports only a new
    // emission, so the count is checked first; waiting alone would time out if the signal had
    // already come.
    ASSERT_TRUE(finished.size() == 1 || finished.wait(2000));
    EXPECT_EQ(page.result()->name(), QStringLiteral("香港 01"));
}

// While disconnected, a choice is stored as a tag and a display name under two pending keys.
TEST_F(ChooseLocationPageTest, AChoiceWhileDisconnectedIsRememberedForTheNextConnect) {
    struct Case {
        std::optional<VpnServer> server; // none: the smart choice
        QString tag, country;
    };
    // A node's own tag is stored when it has one, as with 东京 for JP 东京; otherwise the name serves
    // as the tag, as with 香港 01. The smart choice stores a fixed pair in which tag and name
    // differ.
    const std::vector<Case> cases{
        {servers[0], QStringLiteral("东京"), QStringLiteral("JP 东京")},
        {servers[1], QStringLiteral("香港 01"), QStringLiteral("香港 01")},
        {std::nullopt, QStringLiteral("自动选择"), QStringLiteral("智能选择")},
    };
    for (const auto& c : cases) {
        // Each page starts on the third node, which none of the cases chooses, so the result has
        // to come from the call made here.
        ChooseLocationPageState page(connection, preferences, services.all(), servers, servers[2]);
        QSignalSpy finished(&page, &ChooseLocationPageState::finished);
        if (c.server)
            page.selectRow(int(servers.indexOf(*c.server)));
        else
            page.selectSmartChoice();
        ASSERT_TRUE(finished.size() == 1 || finished.wait(2000));
        ASSERT_TRUE(page.result().has_value());
        EXPECT_EQ(page.result()->name(), c.country);
        EXPECT_EQ(preferences.getString(ConnectionController::pendingTagKey()), c.tag);
        EXPECT_EQ(preferences.getString(ConnectionController::pendingCountryKey()), c.country);
    }
}

// Without a connection the refresh stops at a notice, so no test is left running. Going back still
// emits finished, since the caller waits for an end either way, but with an empty result and
// nothing written to the preferences.
TEST_F(ChooseLocationPageTest, TestingWhileDisconnectedOnlyAsksForTheTunnelAndBackEndsWithoutAChoice) {
    ChooseLocationPageState page(connection, preferences, services.all(), servers, servers[0]);
    page.refreshAll();
    EXPECT_FALSE(page.isTesting());
    ASSERT_EQ(services.notices.all().size(), 1);
    EXPECT_EQ(services.notices.all().front().text, QStringLiteral("请先启动 VPN 服务后再进行可用性检测"));
    EXPECT_EQ(services.notices.all().front().durationMs, 2000);
    QSignalSpy finished(&page, &ChooseLocationPageState::finished);
    page.back();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(page.result().has_value());
    EXPECT_FALSE(preferences.contains(ConnectionController::pendingTagKey()));
}

TEST(RootShellRules, NodeListRefreshKeepsOrReplacesTheSelection) {
    const VpnServer tokyo = node("东京", "tokyo.example", 1);
    const VpnServer tokyoRenamed = node("东京（新）", "tokyo2.example", 1);
    const VpnServer tokyoNoId = node("东京", "tokyo.example");
    const VpnServer hk = node("香港", "hk.example", 2);
    struct Case {
        const char* what;
        QList<VpnServer> list;
        VpnServer selected;
        VpnServer expected;
    };
    // The id is tried first, so a renamed node that has moved to another address stays selected. A
    // node without an id is matched by name and address together. In both cases 香港 stands first in
    // the list, so a mere fallback to the first entry would be noticed. When the node is gone,
    // that fallback applies, but the smart choice is kept whatever the list holds.
    const std::vector<Case> cases{
        {"same id", {hk, tokyoRenamed}, tokyo, tokyoRenamed},
        {"same name and address", {hk, tokyoNoId}, tokyo, tokyoNoId},
        {"gone: first entry", {hk}, tokyo, hk},
        {"same name, other address, other id",
         {node("东京", "elsewhere", 9), hk},
         tokyo,
         node("东京", "elsewhere", 9)},
        {"smart choice stays", {hk}, VpnServer::smartChoice(), VpnServer::smartChoice()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RootShellState::reselect(c.list, c.selected), c.expected) << c.what;

    // An empty answer yields the ten built-in servers, so the list is never left empty by it.
    EXPECT_EQ(RootShellState::mapNodes(lenient::Json::array()), VpnServer::defaultServers());
    EXPECT_EQ(VpnServer::defaultServers().size(), 10);
    // The names are given in reverse alphabetical order to show that the nodes keep the order they
    // arrive in.
    const auto mapped = RootShellState::mapNodes(lenient::Json::parse(R"([{"name":"b"},{"name":"a"}])"));
    ASSERT_EQ(mapped.size(), 2);
    EXPECT_EQ(mapped[0].name(), QStringLiteral("b"));
}

// The page is declared last so that it is destroyed first, while the context and services it was
// built from still exist.
class HomePageTest : public testing::Test {
protected:
    void TearDown() override { InstanceRegistry::global().clear(); }

    QTemporaryDir folder;
    ClientContext context{{Settings::defaults(), folder.filePath(QStringLiteral("prefs.ini")),
                           std::make_shared<MemorySecureStore>()}};
    Services services;
    HomePageState page{context.appData(), context.connection(), services.all(), VpnServer::smartChoice()};
};

TEST_F(HomePageTest, DisconnectedTextsAndTheConnectButtonWithoutASubscriptionAsksForAPlan) {
    EXPECT_EQ(page.downloadText(), QStringLiteral("--/s"));
    EXPECT_EQ(page.uploadText(), QStringLiteral("--/s"));
    EXPECT_EQ(page.connectLabel(), QStringLiteral("00:00"));
    EXPECT_EQ(page.busyText(), QString());
    EXPECT_EQ(page.lastCheckText(), QStringLiteral("默认选择延迟最低的线路"));
    QSignalSpy premium(&page, &HomePageState::premiumRequested);
    QSignalSpy toggle(&page, &HomePageState::toggleRequested);
    // With no subscription, pressing connect asks for the plans page and must not also request the
    // toggle, which would start a connection.
    page.connectPressed();
    EXPECT_EQ(premium.size(), 1);
    EXPECT_EQ(toggle.size(), 0);
}

TEST_F(HomePageTest, ItsTextsAreReadAgainWhenTheInterfaceLanguageChanges) {
    QSignalSpy connection(&page, &HomePageState::connectionChanged);
    QSignalSpy location(&page, &HomePageState::selectedServerChanged);
    // Emits the translations' signal by name, without loading another language. The page must pass
    // it on as its own change signals, or bound texts would keep the old language. Sender and
    // receiver share a thread, so the counts can be read at once.
    ASSERT_TRUE(QMetaObject::invokeMethod(&Translations::instance(), "changed"));
    EXPECT_EQ(connection.size(), 1) << "busyText";
    EXPECT_EQ(location.size(), 1) << "lastCheckText";
    EXPECT_EQ(page.lastCheckText(), QStringLiteral("默认选择延迟最低的线路"));
}

// Compares the configured version with the running 1.0.2, then follows the answer through to the
// opened link or the notice.
TEST_F(HomePageTest, UpdateCheck) {
    struct Case {
        const char* configInfo;
        // 0 is the "later" button and 1 the "update" button, matching the button order checked
        // below.
        int answer; // -2: no dialog expected
        QList<QUrl> opened;
        QString notice;
    };
    // A question appears for any non-empty version that differs from 1.0.2, even the lower 1.0.1.
    // A missing, empty or equal version asks nothing. After "update", a web address is opened, a
    // javascript: or file: address leads to the notice, and a missing address does neither. The j
    // delimiter on one raw string is needed because its text contains a bracket followed by a
    // quote, which would otherwise end the literal.
    const std::vector<Case> cases{
        {R"({"m": "https://example.invalid/get"})", -2, {}, {}},
        {R"({"version": {"android": "1.0.2"}, "m": "https://example.invalid/get"})", -2, {}, {}},
        {R"({"version": {"android": ""}})", -2, {}, {}},
        {R"({"version": {"android": "1.0.1"}, "m": "https://example.invalid/get"})", 0, {}, {}},
        {R"({"version": {"android": "1.0.3"}, "m": "https://example.invalid/get"})",
         1,
         {QUrl(QStringLiteral("https://example.invalid/get"))},
         {}},
        {R"j({"version": {"android": "2.0"}, "m": "javascript:alert(1)"})j",
         1,
         {},
         QStringLiteral("无法打开更新链接")},
        {R"({"version": {"android": "2.0"}, "m": "file:///etc/passwd"})",
         1,
         {},
         QStringLiteral("无法打开更新链接")},
        {R"({"version": {"android": "2.0"}})", 1, {}, {}},
    };
    for (const auto& c : cases) {
        // Page and services are new for each case because a page asks only once and the captured
        // links would add up. The context is shared, so each case overwrites the configuration of
        // the one before.
        Services fresh;
        HomePageState home(context.appData(), context.connection(), fresh.all(), VpnServer::smartChoice());
        context.appData().setConfigInfo(lenient::Json::parse(c.configInfo));
        home.checkAppUpdate();
        if (c.answer == -2) {
            EXPECT_FALSE(fresh.dialogs.isOpen()) << c.configInfo;
            continue;
        }
        ASSERT_TRUE(fresh.dialogs.isOpen()) << c.configInfo;
        EXPECT_EQ(fresh.dialogs.title(), QStringLiteral("发现新版本"));
        EXPECT_TRUE(fresh.dialogs.text().startsWith(QStringLiteral("当前版本：1.0.2\n最新版本：")));
        EXPECT_EQ(fresh.dialogs.buttons(), (QStringList{QStringLiteral("稍后"), QStringLiteral("前往更新")}));
        fresh.dialogs.answer(c.answer);
        // Lets anything queued by the answer run before the links and the notice are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(fresh.links.opened(), c.opened) << c.configInfo;
        EXPECT_EQ(fresh.notifier.isVisible() ? fresh.notifier.text() : QString(), c.notice) << c.configInfo;
        // The version still differs at this point, so only the page's memory of having asked keeps
        // the dialog shut.
        home.checkAppUpdate();
        EXPECT_FALSE(fresh.dialogs.isOpen()) << "once per page";
    }
}

TEST_F(HomePageTest, ShownAgainItChecksALateConfigurationAndRetriesAMissingOptimisationAtItsPace) {
    using namespace std::chrono_literals;
    // The capture covers both pages below, so the counts run on from one to the other.
    LogCapture capture;
    // Each attempt at an optimisation is counted by the log line it writes.
    const auto optimisations = [&capture] {
        return capture.linesOf(QStringLiteral("HomePage"))
            .count(QStringLiteral("No optimized config, performing CF optimization..."));
    };
    Services fresh;
    // The last argument is the shortest time between two attempts. At 0 ms, every return to the
    // page may try again.
    HomePageState home(context.appData(), context.connection(), fresh.all(), VpnServer::smartChoice(),
                       nullptr, 0ms);
    home.firstFrame();
    EXPECT_FALSE(fresh.dialogs.isOpen()) << "no configuration has arrived yet";
    EXPECT_EQ(optimisations(), 1);

    context.appData().setConfigInfo(lenient::Json::parse(R"({"version": {"android": "9.0"}})"));
    home.becameCurrent();
    ASSERT_TRUE(fresh.dialogs.isOpen()) << "the configuration came after the first frame";
    fresh.dialogs.answer(0);
    EXPECT_EQ(optimisations(), 2) << "still no optimised configuration: tried again";
    // This return asks nothing new but, at 0 ms, does start a third optimisation, which the total
    // further down includes.
    home.becameCurrent();
    EXPECT_FALSE(fresh.dialogs.isOpen()) << "asked once";

    // At the production pace a page shown again at once does not start another optimisation.
    Services paced;
    HomePageState again(context.appData(), context.connection(), paced.all(), VpnServer::smartChoice());
    again.firstFrame();
    again.becameCurrent();
    // Three attempts came from the first page and one from this page's first frame. The immediate
    // return added none, as the default pace had not yet passed.
    EXPECT_EQ(optimisations(), 4);
    // The update question of the first frame is answered, so its wait ends before the page goes.
    ASSERT_TRUE(paced.dialogs.isOpen());
    paced.dialogs.answer(0);
}

// An unknown route is refused and leaves the location as it was. Each accepted one replaces the
// arguments, so the login name does not linger after going back to the start.
TEST(AppServices, NavigatorRoutes) {
    Navigator navigator;
    EXPECT_EQ(navigator.location(), Navigator::splash());
    EXPECT_TRUE(navigator.go(Navigator::login(), {{QStringLiteral("username"), QStringLiteral("a@b.c")}}));
    EXPECT_EQ(navigator.arguments().value(QStringLiteral("username")), QStringLiteral("a@b.c"));
    EXPECT_FALSE(navigator.go(QStringLiteral("/nowhere")));
    EXPECT_EQ(navigator.location(), Navigator::login());
    EXPECT_TRUE(navigator.go(QStringLiteral("/")));
    EXPECT_EQ(navigator.location(), Navigator::splash());
    EXPECT_TRUE(navigator.arguments().isEmpty());
}

TEST(AppServices, DialogsAnswerOnceAndOnlyDismissibleOnesCloseFromOutside) {
    DialogService dialogs;
    // -5 is neither a button index nor an expected result, so a variable that still holds it shows
    // that its question was never answered.
    int first = -5;
    int second = -5;
    // A coroutine that starts at once and runs up to the wait for an answer. QCoro lets it carry
    // on after the returned task is dropped, so the service and the result variable must both live
    // until the question ends. They are passed as parameters, which the coroutine keeps in its own
    // frame.
    auto ask = [](DialogService* service, int* out, bool dismissible) -> QCoro::Task<> {
        DialogService::Request request;
        request.title = QStringLiteral("t");
        request.buttons = QStringList{QStringLiteral("a"), QStringLiteral("b")};
        request.primaryButton = 1;
        request.dismissible = dismissible;
        *out = co_await service->ask(std::move(request));
    };
    ask(&dialogs, &first, false);
    dialogs.dismiss();
    EXPECT_TRUE(dialogs.isOpen());
    // With two buttons the valid answers are 0 and 1; any other index is ignored and the question
    // stays open.
    dialogs.answer(7);
    EXPECT_TRUE(dialogs.isOpen());
    // Only one question can be open. Asking another ends the first with kDismissed, even though it
    // refused to be dismissed from outside, so its waiting code is not left hanging.
    ask(&dialogs, &second, true);
    EXPECT_EQ(first, DialogService::kDismissed);
    dialogs.dismiss();
    EXPECT_EQ(second, DialogService::kDismissed);
    EXPECT_FALSE(dialogs.isOpen());
}

TEST(AppServices, LinksOpenOnlyWebAddresses) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"https://example.invalid/x", true},
        {"http://example.invalid", true},
        {"HTTPS://EXAMPLE.INVALID", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.invalid", false},
        {"https://", false},
        {"", false},
        {"mailto:a@b.c", false},
    };
    LinkOpener links(LinkOpener::Mode::Capture);
    for (const auto& [url, ok] : cases)
        EXPECT_EQ(links.open(QUrl(QString::fromUtf8(url))), ok) << url;
    // Refused addresses are not recorded, so the count equals the three accepted cases.
    EXPECT_EQ(links.opened().size(), 3);
}

TEST(AppServices, NoticesReplaceEachOtherHideAfterTheirTimeAndOnlyTheShownOneIsHeld) {
    Notifier notifier;
    test::NoticeLog log(notifier);
    EXPECT_TRUE(notifier.held().isEmpty());
    // These notices would each last 5000 ms, far longer than the test waits. If the timer of a
    // replaced notice decided when to hide, the final wait would run out.
    for (int i = 0; i < 1000; ++i)
        notifier.show(QStringLiteral("notice %1").arg(i), 5000);
    notifier.show(QStringLiteral("two"), 30, Notifier::success());
    EXPECT_EQ(notifier.text(), QStringLiteral("two"));
    EXPECT_EQ(notifier.color(), Notifier::success());
    ASSERT_EQ(notifier.held().size(), 1) << "a session's notices do not pile up";
    EXPECT_EQ(notifier.held().front().text, QStringLiteral("two"));
    EXPECT_EQ(notifier.held().front().durationMs, 30);
    // The log, unlike the notifier, keeps them all: 1000 from the loop plus the last one.
    EXPECT_EQ(log.all().size(), 1001) << "each was shown";
    // Runs the event loop until the 30 ms have passed and the notice hides, after which the
    // notifier must hold nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notifier.isVisible(); }, 2000));
    EXPECT_TRUE(notifier.held().isEmpty());
}
