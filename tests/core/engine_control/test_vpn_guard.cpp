// VpnGuard's detection by interface names and its retry/exit loop, with the real (stopped) engine platform
// behind the service adapter.
#include "engine_control/vpn_guard.h"

#include "config/settings.h"
#include "engine_control/singbox_platform.h"
#include "engine_control/singbox_service_adapter.h"
#include "fresh_platform_test.h"
#include "infra/instance_registry.h"
#include "infra/preference_store.h"
#include "infra/secure_store.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace solvane;

namespace {

class VpnGuardTest : public test::FreshPlatformTest {};

// What the scripted user and machine did during one guard run.
struct Script {
    // The position in the list is the number of the detection, so a test writes one entry for each
    // look at the machine that it expects before things settle.
    QList<QStringList> listings; // interface names per detection; the last one repeats
    VpnBlockAction answer = VpnBlockAction::retry;
    int listed = 0;
    int prompts = 0;
    int closes = 0;
};

// Counts the prompt and completes without waiting for anything, so the guard gets the scripted
// answer at once. The script is held by plain pointer and must outlive the task.
QCoro::Task<VpnBlockAction> answerDialog(Script* script) {
    ++script->prompts;
    co_return script->answer;
}

// All three callbacks write to the one script through its pointer, which is how a test reads the
// counters afterwards. Each test therefore keeps its script on the stack and waits for the guard
// to end before it returns.
VpnGuard::Context contextFor(Script* script) {
    VpnGuard::Context context;
    context.showBlockDialog = [script] { return answerDialog(script); };
    context.closeApplication = [script] { ++script->closes; };
    context.interfaceNames = [script] {
        // The counter goes up on each detection while the index stops at the last entry: with four
        // listings a fifth call would still read entry 3. With no listings the index is -1, which
        // value() turns into an empty list.
        const int index = std::min(script->listed++, int(script->listings.size()) - 1);
        return script->listings.value(index);
    };
    return context;
}

TEST_F(VpnGuardTest, OnlyInterfaceNamePrefixesCountAsAVpn) {
    // "Intune" and "vEthernet (tunnel)" contain "tun" without starting with it, so a substring
    // search would fail those rows. "WG-Office" beside "wg0" shows that letter case does not
    // matter.
    const struct {
        QStringList names;
        bool vpn;
    } cases[] = {
        {{QStringLiteral("WG-Office")}, true},
        {{QStringLiteral("Ethernet")}, false},
        {{QStringLiteral("TAP-Windows Adapter")}, true},
        {{QStringLiteral("Intune")}, false},
        {{QStringLiteral("utun3")}, true},
        {{QStringLiteral("ppp0")}, true},
        {{QStringLiteral("IPsec Tunnel")}, true},
        {{QStringLiteral("tun0")}, true},
        {{QStringLiteral("Ethernet"), QStringLiteral("Wi-Fi"), QStringLiteral("vEthernet (tunnel)")}, false},
        {{QStringLiteral("Ethernet"), QStringLiteral("wg0")}, true},
        {{}, false},
    };
    for (const auto& c : cases) {
        const auto names = c.names;
        EXPECT_EQ(test::wait(VpnGuard::isLikelyVpnByInterfaces([names] { return names; })), c.vpn)
            << c.names.join(',').toStdString();
        // With the engine stopped, the full check has to agree with the check by names on each
        // row.
        EXPECT_EQ(test::wait(VpnGuard::isOtherVpnActive([names] { return names; })), c.vpn);
    }
}

TEST_F(VpnGuardTest, AFailedListingCountsAsNoVpn) {
    // The exception must end inside the detection; if it left the task, wait() would rethrow it
    // here.
    EXPECT_FALSE(test::wait(VpnGuard::isLikelyVpnByInterfaces(
        []() -> QStringList { throw std::runtime_error("listing failed"); })));
}

TEST_F(VpnGuardTest, TheSystemListingLeavesLoopbackOut) {
    EXPECT_FALSE(VpnGuard::systemInterfaceNames().contains(QStringLiteral("lo")));
}

TEST_F(VpnGuardTest, NoOtherVpnCompletesAtOnceWithoutADialog) {
    Script script{.listings = {{QStringLiteral("Ethernet"), QStringLiteral("Intune")}}};
    EXPECT_TRUE(test::wait(VpnGuard::ensureNoOtherVpnActive(contextFor(&script))));
    EXPECT_EQ(script.prompts, 0);
    EXPECT_EQ(script.closes, 0);
    EXPECT_EQ(test::wait(SingBoxServiceAdapter::getStatus()), QStringLiteral("stopped"));
}

TEST_F(VpnGuardTest, RetryShowsTheDialogAgainUntilTheOtherVpnIsGone) {
    // Three listings hold a VPN name and the fourth does not, so three prompts and four detections
    // are expected: one look before each dialog and a last one that ends the loop.
    Script script{.listings = {{QStringLiteral("WG-Office")},
                               {QStringLiteral("WG-Office")},
                               {QStringLiteral("Ethernet"), QStringLiteral("TAP-Windows Adapter")},
                               {QStringLiteral("Ethernet")}},
                  .answer = VpnBlockAction::retry};
    EXPECT_TRUE(test::wait(VpnGuard::ensureNoOtherVpnActive(contextFor(&script))));
    EXPECT_EQ(script.prompts, 3);
    EXPECT_EQ(script.listed, 4);
    EXPECT_EQ(script.closes, 0);
}

TEST_F(VpnGuardTest, ExitClosesTheApplicationAndCompletesWithFalse) {
    // The single listing repeats for as long as it is asked for, so the exit answer alone can end
    // this loop.
    Script script{.listings = {{QStringLiteral("ppp0")}}, .answer = VpnBlockAction::exit};
    EXPECT_FALSE(test::wait(VpnGuard::ensureNoOtherVpnActive(contextFor(&script))));
    EXPECT_EQ(script.prompts, 1);
    EXPECT_EQ(script.closes, 1);
}

} // namespace
