// Which outbounds the edge optimisation rewrites, and in which port group.
#include "edge/edge_plan.h"

#include <gtest/gtest.h>

using namespace solvane;
using Json = nlohmann::ordered_json;

namespace {

TEST(EdgePlan, ServerPortGroupsTheNodeAndAnythingThatIsNoPortFallsBackTo443) {
    struct Case {
        const char* port; // JSON text of "server_port"; null: missing
        int group;
    };
    const Case cases[] = {
        {nullptr, 443},
        {"8443", 8443},
        {"\"2053\"", 2053},
        {"\" 2096 \"", 2096},
        {"\"https\"", 443},
        {"65535", 65535},
        {"0", 443},
        {"-1", 443},
        {"65536", 443},
        {"\"70000\"", 443},
        {"4294975739", 443},           // 2^32 + 8443: must not wrap to 8443
        {"99999999999", 443},          // wraps to a negative int
        {"18446744073709551615", 443}, // the largest unsigned 64-bit number
        {"8443.5", 443},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port ? c.port : "missing");
        Json outbound{{"tag", "a"}, {"server", "2.2.2.2"}, {"tls", {{"server_name", "cdn.solvane.test"}}}};
        if (c.port)
            outbound["server_port"] = Json::parse(c.port);
        const auto plan = planEdgeRewrite(Json{{"outbounds", Json::array({outbound})}});
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->total, 1);
        ASSERT_EQ(plan->groups.size(), 1u);
        EXPECT_EQ(plan->groups.front().port, c.group);
    }
}

} // namespace
