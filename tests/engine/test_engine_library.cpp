// The library's C surface: exports, strings, setup and configuration errors, handle guards.

#include "engine_fixture.h"
#include "engine_library.h"
#include "loopback_servers.h"

#include <gtest/gtest.h>

#include <fstream>

using nlohmann::json;
using solvane::test::EngineFolders;
using solvane::test::EngineLibrary;

namespace {

// The first test resolves each name with symbol(), so a function missing from the built library
// fails there with its name printed.
const char* kExports[] = {"LibboxSetup",         "LibboxGetVersion",   "LibboxGetLastError",
                          "LibboxFreeString",    "LibboxNewService",   "LibboxStartService",
                          "LibboxStopService",   "LibboxPauseService", "LibboxResumeService",
                          "LibboxSelectOutbound"};

// The valid starting point for the tests here. BadConfigurationsAreRefusedWithATellingError edits
// it by position, so the order matters: outbounds[0] is the selector, [1] the urltest group, [3]
// direct, [4] block, and inbounds[1] the mixed inbound. The rule-set path is relative and matches
// the place under the working folder that SetUp() fills.
json baseConfig() {
    return json::parse(R"({
      "log": {"level": "info"},
      "inbounds": [{"type": "tun", "tag": "tun-in", "address": ["172.19.0.1/30"], "auto_route": true},
                   {"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 20808}],
      "outbounds": [
        {"type": "selector", "tag": "节点选择", "outbounds": ["自动选择", "hk-1", "direct"]},
        {"type": "urltest", "tag": "自动选择", "outbounds": ["hk-1"]},
        {"type": "vmess", "tag": "hk-1", "server": "hk.example.invalid", "server_port": 443, "uuid": "x"},
        {"type": "direct", "tag": "direct"},
        {"type": "block", "tag": "block"}
      ],
      "route": {
        "rule_set": [{"type": "local", "tag": "geosite-cn", "format": "binary", "path": "files/rules/geosite-cn.srs"}],
        "rules": [{"rule_set": ["geosite-cn"], "outbound": "direct"}],
        "final": "节点选择"
      },
      "experimental": {"clash_api": {"external_controller": "127.0.0.1:29090", "secret": "s3cret"}}
    })");
}

class EngineLibraryTest : public ::testing::Test {
protected:
    // Puts a real rule set where baseConfig() points, since a service whose rule-set file is
    // missing is refused. The copy is repeated before each test into the same folder, so it has to
    // overwrite; otherwise copy_file would throw from the second test on.
    void SetUp() override {
        const auto rules = EngineFolders::instance().working() / "files" / "rules";
        std::filesystem::create_directories(rules);
        std::filesystem::copy_file(std::filesystem::path(SOLVANE_RULE_SET_DIR) / "geosite-cn.srs",
                                   rules / "geosite-cn.srs",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EngineLibrary& lib = EngineLibrary::instance();
};

TEST_F(EngineLibraryTest, AllTenExportsResolveAndReturnReleasableStrings) {
    for (const char* name : kExports)
        EXPECT_NE(lib.symbol(name), nullptr) << name;
    const auto version = lib.take(lib.getVersion);
    EXPECT_FALSE(version.empty());
    EXPECT_NE(version.find("solvane-engine"), std::string::npos);

    // After a successful call the last error is empty, after a failure it says why.
    EXPECT_EQ(lib.startService(nullptr), 1);
    // Read before the next library call, because a call that succeeds clears the message.
    EXPECT_EQ(lib.lastError(), "service handle is null");
    void* service = solvane::test::newServiceOrFail(baseConfig());
    EXPECT_EQ(lib.lastError(), "");
    // Stop is also the way to give back a service that was never started.
    EXPECT_EQ(lib.stopService(service), 0);
}

TEST_F(EngineLibraryTest, SetupNeedsExistingFolders) {
    const auto root = EngineFolders::instance().root();
    const auto good = root.string();
    const auto missing = (root / "no-such-folder").string();
    // Only one argument is bad in each refused call, so the failure can be tied to that argument,
    // and the message has to quote the missing path.
    EXPECT_NE(lib.setup(good.c_str(), missing.c_str(), good.c_str()), 0);
    EXPECT_NE(lib.lastError().find(missing), std::string::npos) << lib.lastError();
    EXPECT_NE(lib.setup(nullptr, good.c_str(), good.c_str()), 0);

    const auto base = (root / "base").string();
    const auto working = EngineFolders::instance().working().string();
    const auto temp = (root / "temp").string();
    // Ends on the real folders, so tests that run later in this process have a complete setup
    // whatever the refused calls did. It also shows that an earlier failure does not stick.
    EXPECT_EQ(lib.setup(base.c_str(), working.c_str(), temp.c_str()), 0) << lib.lastError();
    EXPECT_EQ(lib.lastError(), "");
}

// One refused configuration. The text comes from a function so that it is built inside the loop,
// under that case's trace, and the error must contain every string in mentions.
struct ConfigCase {
    const char* name;
    std::function<std::string()> config;
    std::vector<std::string> mentions;
};

TEST_F(EngineLibraryTest, BadConfigurationsAreRefusedWithATellingError) {
    // Turns an edit into a config function that starts from a fresh baseConfig(), so no edit leaks
    // into another case. The inner lambda copies edit because it runs after withEdit has returned.
    const auto withEdit = [](std::function<void(json&)> edit) {
        return [edit] {
            auto config = baseConfig();
            edit(config);
            return config.dump();
        };
    };
    const auto garbageRuleSet = EngineFolders::instance().working() / "garbage.srs";
    // The file exists but holds no rule set, which separates this case from the missing file. The
    // temporary stream closes at the end of the statement, so the text is on disk before the
    // library reads it.
    std::ofstream(garbageRuleSet) << "not a rule set";

    // Each entry breaks one thing in an otherwise valid configuration. In the group loop, for
    // example, outbounds[1] gains outbounds[0] as a member while outbounds[0] already lists
    // outbounds[1], so following the members never ends.
    const std::vector<ConfigCase> cases = {
        {"not JSON", [] { return std::string("{\"outbounds\": ["); }, {"not valid JSON"}},
        {"not an object", [] { return std::string("[1, 2]"); }, {"JSON object"}},
        {"dangling group member",
         withEdit([](json& c) { c["outbounds"][0]["outbounds"].push_back("ghost"); }),
         {"节点选择", "ghost", "does not exist"}},
        {"duplicate tag",
         withEdit([](json& c) { c["outbounds"][4]["tag"] = "direct"; }),
         {"direct", "twice"}},
        {"empty tag", withEdit([](json& c) { c["outbounds"][3]["tag"] = ""; }), {"outbounds[3]", "tag"}},
        {"missing rule-set file",
         withEdit([](json& c) { c["route"]["rule_set"][0]["path"] = "files/rules/missing.srs"; }),
         {"geosite-cn", "missing.srs", "does not exist"}},
        {"rule-set file in another format",
         withEdit([garbageRuleSet](json& c) { c["route"]["rule_set"][0]["path"] = garbageRuleSet.string(); }),
         {"geosite-cn", "not a valid rule set"}},
        {"bad controller address",
         withEdit([](json& c) { c["experimental"]["clash_api"]["external_controller"] = "localhost-9090"; }),
         {"external_controller", "localhost-9090"}},
        {"controller port out of range",
         withEdit([](json& c) { c["experimental"]["clash_api"]["external_controller"] = "127.0.0.1:70000"; }),
         {"external_controller", "70000"}},
        {"unsupported inbound",
         withEdit([](json& c) { c["inbounds"][1]["type"] = "redirect"; }),
         {"mixed-in", "redirect"}},
        {"inbound without port",
         withEdit([](json& c) { c["inbounds"][1].erase("listen_port"); }),
         {"mixed-in", "listen_port"}},
        {"group loop",
         withEdit([](json& c) { c["outbounds"][1]["outbounds"].push_back("节点选择"); }),
         {"loop"}},
        {"final names no outbound", withEdit([](json& c) { c["route"]["final"] = "nowhere"; }), {"nowhere"}},
        {"socks without server",
         withEdit([](json& c) {
             // A braced list of string-keyed pairs becomes a JSON object. The expected mention is
             // 's' with its quotes, since a bare s would match almost any message.
             c["outbounds"].push_back({{"type", "socks"}, {"tag", "s"}, {"server_port", 1080}});
         }),
         {"'s'", "server"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto text = testCase.config();
        EXPECT_EQ(lib.newService(text.c_str()), nullptr);
        // Kept in a variable so that every mention is checked against the same message, the one
        // left by the refused newService().
        const auto error = lib.lastError();
        for (const auto& mention : testCase.mentions)
            EXPECT_NE(error.find(mention), std::string::npos) << error;
    }
    EXPECT_EQ(lib.newService(nullptr), nullptr);
    EXPECT_FALSE(lib.lastError().empty());
}

TEST_F(EngineLibraryTest, CallsWithBadHandlesFailWithoutHarm) {
    // A readable, non-null address that newService() never returned. It must be reported as
    // unknown, a different error from the one for a null handle.
    int notAService = 0;
    EXPECT_NE(lib.startService(&notAService), 0);
    EXPECT_NE(lib.lastError().find("unknown"), std::string::npos);
    EXPECT_NE(lib.stopService(nullptr), 0);
    EXPECT_NE(lib.pauseService(nullptr), 0);
    EXPECT_NE(lib.resumeService(nullptr), 0);
    EXPECT_NE(lib.selectOutbound(nullptr, "节点选择", "direct"), 0);

    void* service = solvane::test::newServiceOrFail(baseConfig());
    // Not started yet: pause and resume refuse, selection already works.
    EXPECT_NE(lib.pauseService(service), 0);
    EXPECT_EQ(lib.selectOutbound(service, "节点选择", "direct"), 0) << lib.lastError();
    // block exists as an outbound but is not a member of this selector, so existing is not enough.
    // The next calls try a group that does not exist and a null group name.
    EXPECT_NE(lib.selectOutbound(service, "节点选择", "block"), 0);
    EXPECT_NE(lib.lastError().find("block"), std::string::npos);
    EXPECT_NE(lib.selectOutbound(service, "no-group", "direct"), 0);
    EXPECT_NE(lib.lastError().find("no-group"), std::string::npos);
    EXPECT_NE(lib.selectOutbound(service, nullptr, "direct"), 0);
    EXPECT_EQ(lib.stopService(service), 0);
    // The handle is gone after stop.
    EXPECT_NE(lib.stopService(service), 0);
}

} // namespace
