// The fake tools stand in for the system's in many tests that start runs side by side: overlapping
// calls must each get a whole answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/FakeToolbox.h"
#include "support/TestEnvironment.h"

namespace {

TEST(FakeToolboxTest, OverlappingCallsEachGetTheRulesAnswer) {
    testsupport::FakeToolbox tools;
    tools.install("/usr/sbin/networksetup", {{{"-listallnetworkservices"}, {{"Ethernet\n", 0}}}});
    const std::string tool = testsupport::TestEnvironment::sysroot() + "/usr/sbin/networksetup";
    // Forty calls at once; each prints its exit status and what it printed on one line.
    const std::string command = "for i in $(seq 40); do (out=$('" + tool +
                                "' -listallnetworkservices 2>&1); echo \"$? $out\") & done; wait";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    ASSERT_EQ(::pclose(pipe), 0);
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        expected += "0 Ethernet\n";
    }
    EXPECT_EQ(output, expected);
    EXPECT_EQ(tools.calls("/usr/sbin/networksetup").size(), 40u);
}

} // namespace
