// Reachability of the server by one run of ping.
#include <gtest/gtest.h>

#include "EngineHarness.h"

using enginetest::EngineHarness;
using testsupport::FakeToolbox;

namespace {

// The summary counts one packet although up to two may be sent, because "-o" ends ping at the
// first reply.
const std::string kReply = "PING fennestra (10.0.0.5): 56 data bytes\n"
                           "64 bytes from 10.0.0.5: icmp_seq=0 ttl=64 time=0.321 ms\n\n"
                           "--- fennestra ping statistics ---\n"
                           "1 packets transmitted, 1 packets received, 0.0% packet loss\n";

} // namespace

// A non-zero status gives false and one log line naming it. With status 0 the output decides, and
// a false result from that is not logged.
TEST(Reachability, PingJudgesStatusThenSummary) {
    struct Case {
        std::string name;
        FakeToolbox::Response response;
        bool expected;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"reply", {kReply, 0}, true, {}},
        {"no reply", {"", 2}, false, {"ERROR ping failed with termination status 2"}},
        {"alias not mapped", {"", 68}, false, {"ERROR ping failed with termination status 68"}},
        {"empty output", {"", 0}, false, {}},
        {"no packets back", {"2 packets transmitted, 0 packets received, 100.0% packet loss\n", 0}, false, {}},
        {"not UTF-8", {"\xff\xfe", 0}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        // With no answers tied to particular arguments, this response answers any run, so the
        // arguments are compared separately below.
        h.tools.install("/sbin/ping", {}, c.response);
        EXPECT_EQ(h.engine->pingSever(), c.expected);
        EXPECT_EQ(h.tools.calls(), (std::vector<FakeToolbox::Call>{
                                       {"/sbin/ping", {"-c", "2", "-t", "3", "-o", "fennestra"}}}));
        EXPECT_EQ(h.takeLog(), c.log);
    }
}

TEST(Reachability, PingWithoutTheToolFails) {
    EngineHarness h;
    // No tool is installed here, so the run ends with 127, the shell's status for a command not
    // found, and counts as a failed ping.
    EXPECT_FALSE(h.engine->pingSever());
    EXPECT_EQ(h.takeLog(), std::vector<std::string>{"ERROR ping failed with termination status 127"});
}

TEST(Reachability, ConfirmPingsAValidAddressOnce) {
    EngineHarness h;
    // Only this exact argument list gets the reply. Other arguments get status 2, which is how the
    // second address fails.
    h.tools.install("/sbin/ping", {{{"-q", "-c", "1", "-t", "1", "10.0.0.5"}, {{kReply, 0}}}}, {"", 2});
    EXPECT_TRUE(h.engine->confirmServiceIsConnectedWithIP("10.0.0.5"));
    EXPECT_FALSE(h.engine->confirmServiceIsConnectedWithIP("10.0.0.6"));
    EXPECT_EQ(h.tools.calls().size(), 2u);
    // Unlike pingSever, a failed ping leaves no log line here.
    EXPECT_TRUE(h.takeLog().empty());
}

TEST(Reachability, ConfirmRunsNothingForWhatIsNotAnAddress) {
    EngineHarness h;
    // The tool would succeed for any arguments, so false can only come from the check made before
    // a run.
    h.tools.install("/sbin/ping", {}, {kReply, 0});
    for (const std::string ip : {"", "-f", "--help", "10.0.0.5 -c 1000", "10.0.0.5; rm -rf /", "1.2.3", "10.0.0.05"}) {
        SCOPED_TRACE(ip);
        EXPECT_FALSE(h.engine->confirmServiceIsConnectedWithIP(ip));
    }
    EXPECT_TRUE(h.tools.calls().empty());
    EXPECT_TRUE(h.takeLog().empty());
}
