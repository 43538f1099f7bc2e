// ping and dscacheutil inside a namespace whose names come from its own hosts file only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetworkLab.h"
#include "Platform/runtime/FileManager.h"

namespace {

using testsupport::NetworkLab;

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on.
#define SKIP_WITHOUT_LAB(lab)                                                                                \
    if (!(lab).skipReason().empty()) {                                                                      \
        GTEST_SKIP() << (lab).skipReason();                                                                 \
    }


} // namespace

TEST(PingLab, ReplyNoReplyAndUnknownHost) {
    NetworkLab lab(NetworkLab::Options{.networkManager = false});
    SKIP_WITHOUT_LAB(lab);
    ASSERT_TRUE(lab.runInA({"ip", "addr", "add", "172.27.12.25/24", "dev", lab.vethA()}).succeeded());
    ASSERT_TRUE(lab.runInA({"ip", "link", "set", lab.vethA(), "up"}).succeeded());
    lab.writeHosts("127.0.0.1\tlocalhost\n172.27.12.250\tfennestra\n");

    // With -o the first reply ends the run, so the summary counts 1 packet transmitted though -c
    // asks for 2.
    auto found = lab.tool("ping", {"-c", "2", "-t", "3", "-o", "fennestra"});
    EXPECT_EQ(found.exitStatus, 0) << found.output << found.errorOutput;
    // 56 data bytes and the 8 of the ICMP header make the 64 bytes of the reply line.
    EXPECT_TRUE(found.output.starts_with("PING fennestra (172.27.12.250): 56 data bytes\n64 bytes from 172.27.12.250: "))
        << found.output;
    EXPECT_NE(found.output.find("\n--- fennestra ping statistics ---\n1 packets transmitted, 1 packets received"),
              std::string::npos)
        << found.output;

    // -q leaves out the line for each reply; the exit status alone tells that one came.
    auto quiet = lab.tool("ping", {"-q", "-c", "1", "-t", "1", "172.27.12.250"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.output.find("bytes from"), std::string::npos) << quiet.output;

    // The server stops answering: no reply within the deadline, and not much later.
    ASSERT_TRUE(lab.runInB({"sysctl", "-q", "-w", "net.ipv4.icmp_echo_ignore_all=1"}).succeeded());
    auto silent = lab.tool("ping", {"-c", "2", "-t", "2", "-o", "fennestra"});
    EXPECT_EQ(silent.exitStatus, 2) << silent.output;
    EXPECT_NE(silent.output.find(" 0 packets received, 100.0% packet loss\n"), std::string::npos) << silent.output;
    // Timed inside A, without the cost of entering the namespace; what the program takes to load
    // (a run of another of its tools) is not the deadline's.
    auto timedMs = [&](const std::vector<std::string>& command) {
        // bash -c takes the first word of the command as $0 and the rest as $@. The command's own
        // output is dropped, so standard output holds just the milliseconds for stoi, which throws
        // if there is no number.
        std::vector<std::string> full = {"bash", "-c",
                                         "start=$(date +%s%N); \"$0\" \"$@\" >/dev/null; "
                                         "echo $(( ($(date +%s%N) - start) / 1000000 ))"};
        full.insert(full.end(), command.begin(), command.end());
        return std::stoi(lab.runInA(full).output);
    };
    const int loading = timedMs({NetworkLab::toolPath("sysctl"), "-n", "machdep.cpu.thread_count"});
    const int pinging = timedMs({NetworkLab::toolPath("ping"), "-c", "2", "-t", "2", "-o", "fennestra"});
    // The 2 s of -t plus 500 ms of slack, plus the loading time measured above: with 300 ms of
    // loading the limit is 2800 ms.
    EXPECT_LT(pinging, 2500 + loading) << "loading took " << loading << " ms";

    // A name that does not resolve is reported on standard error alone, before any PING header is
    // printed.
    auto unknown = lab.tool("ping", {"-c", "1", "-t", "2", "nowhere"});
    EXPECT_EQ(unknown.exitStatus, 68);
    EXPECT_EQ(unknown.errorOutput, "ping: cannot resolve nowhere: Unknown host\n");
    EXPECT_TRUE(unknown.output.empty());
}

// Compares the whole listing with a fixture, from a hosts file that also has a comment line and an
// address with two names.
TEST(DsCacheUtilLab, ListsEveryNameOfTheHostsFileInTheTargetsLayout) {
    NetworkLab lab(NetworkLab::Options{.networkManager = false});
    SKIP_WITHOUT_LAB(lab);
    lab.writeHosts("127.0.0.1\tlocalhost\n# the server\n172.27.12.250\tvessamont fennestra\n");
    auto listed = lab.tool("dscacheutil", {"-q", "host"});
    EXPECT_EQ(listed.exitStatus, 0);
    // readUtf8 gives an optional: an unreadable fixture compares unequal and fails the test, where
    // taking its value would throw.
    EXPECT_EQ(listed.output,
              platform::FileManager::readUtf8(std::string(VESSAMONT_TEST_FIXTURES) + "/engine/dscacheutil-host.txt"));
    EXPECT_EQ(lab.tool("dscacheutil", {"-q", "user"}).exitStatus, 64);
}
