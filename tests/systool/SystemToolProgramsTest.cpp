// The two built programs: which tool each answers for, the hand-over from the first to the second,
// and that the first never loads the SMB and NFS client libraries (their loading made every
// networksetup or ping run slow).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/runtime/Process.h"
#include "Platform/tools/ToolDispatch.h"

namespace {

using platform::tools::ToolDispatch;

int noTool(const platform::tools::ToolCall&) { return 0; }

const std::string kTools = VESSAMONT_SYSTEM_TOOLS_DIR;

platform::ProcessResult runTool(const std::string& program, const std::vector<std::string>& arguments) {
    platform::ProcessOptions options;
    options.captureError = true;
    options.timeLimit = std::chrono::seconds(20);
    return platform::Process::runWithOptions(kTools + "/" + program, arguments, options);
}

// The shared objects the dynamic loader maps for a program, without running it.
std::string loadedObjects(const std::string& program) {
    return platform::Process::run("/usr/bin/env", {"LD_TRACE_LOADED_OBJECTS=1", kTools + "/" + program}).output;
}

} // namespace

TEST(ToolDispatch, ChoosesByTheNameStartedUnderElseByTheFirstArgument) {
    constexpr ToolDispatch::Tool tools[] = {{"ping", &noTool}, {"sysctl", &noTool}};
    struct Case {
        std::vector<std::string> argv;
        std::string name;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {{"/a/SystemTools/ping", "-c", "1"}, "ping", {"-c", "1"}},
        {{"ping"}, "ping", {}},
        // Started under a tool's name, a first argument naming another tool is an argument.
        {{"/a/sysctl", "ping"}, "sysctl", {"ping"}},
        {{"/a/vessamont-systool", "sysctl", "-n", "x"}, "sysctl", {"-n", "x"}},
        {{"/a/ping.old", "-c"}, "", {}},
        {{"/a/vessamont-systool", "curl"}, "", {}},
        {{"/a/vessamont-systool"}, "", {}},
        {{}, "", {}},
    };
    for (const auto& c : cases) {
        const auto choice = ToolDispatch::choose(c.argv, tools);
        const std::string label = c.argv.empty() ? "(none)" : c.argv.front();
        EXPECT_EQ(choice.name, c.name) << label;
        if (!c.name.empty()) {
            EXPECT_EQ(choice.arguments, c.arguments) << label;
        }
    }
}

TEST(SystemToolPrograms, EachToolNameReachesItsProgram) {
    // Without arguments each tool prints its own usage and exits 64: the text tells which answered.
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string usageStart;
    };
    const std::vector<Case> cases = {
        {"smbutil", {}, "usage: smbutil "},
        {"showmount", {}, "usage: showmount "},
        {"networksetup", {}, "Usage: networksetup "},
        // The first program hands smbutil and showmount over to the second.
        {"vessamont-systool", {"smbutil"}, "usage: smbutil "},
        {"vessamont-systool", {"showmount", "-x"}, "usage: showmount "},
        {"vessamont-sharetool", {"showmount"}, "usage: showmount "},
        // The second answers for its two tools only.
        {"vessamont-sharetool", {"networksetup"}, "usage: vessamont-sharetool "},
        {"vessamont-systool", {"curl"}, "usage: vessamont-systool "},
    };
    for (const auto& c : cases) {
        const auto result = runTool(c.program, c.arguments);
        const std::string label = c.program + (c.arguments.empty() ? "" : " " + c.arguments.front());
        EXPECT_TRUE(result.exitedNormally) << label;
        EXPECT_EQ(result.exitStatus, 64) << label;
        EXPECT_EQ(result.errorOutput.rfind(c.usageStart, 0), 0u) << label << ": " << result.errorOutput;
    }
}

TEST(SystemToolPrograms, HandedOverCallsKeepTheirArgumentsAndStatus) {
    // status refuses a word that is no address before asking the network (exit 1, naming it).
    const auto handedOver = runTool("vessamont-systool", {"smbutil", "status", "vessamont-nas"});
    EXPECT_TRUE(handedOver.exitedNormally);
    EXPECT_EQ(handedOver.exitStatus, 1);
    EXPECT_EQ(handedOver.errorOutput, "smbutil: status: vessamont-nas is not an IPv4 address\n");
    EXPECT_EQ(handedOver.output, "");
}

TEST(SystemToolPrograms, OnlyTheShareToolsLoadTheSmbAndNfsClientLibraries) {
    const std::string systool = loadedObjects("vessamont-systool");
    const std::string sharetool = loadedObjects("vessamont-sharetool");
    ASSERT_NE(systool.find("libnm.so"), std::string::npos) << systool;
    EXPECT_EQ(systool.find("libsmbclient"), std::string::npos) << systool;
    EXPECT_EQ(systool.find("libnfs"), std::string::npos) << systool;
    EXPECT_NE(sharetool.find("libsmbclient"), std::string::npos) << sharetool;
    EXPECT_NE(sharetool.find("libnfs"), std::string::npos) << sharetool;
}
