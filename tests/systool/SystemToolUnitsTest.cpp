// The stand-ins' own units, run in-process: media names, dispatch and usage, sysctl's answers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Platform/runtime/ProcessInfo.h"
#include "Platform/tools/EthernetMedia.h"
#include "Platform/tools/NetworkSetupTool.h"
#include "Platform/tools/PingTool.h"
#include "Platform/tools/SmbUtilTool.h"
#include "Platform/tools/SysctlTool.h"
#include "Platform/tools/SystemToolProgram.h"
#include "Platform/tools/ToolCall.h"
#include "support/TestEnvironment.h"

namespace {

using platform::tools::EthernetMedia;
using platform::tools::Media;

struct Run {
    int status;
    std::string out, err;
};

// Runs a tool in this process with string streams in place of its output and error output, and
// returns both with the status. The tool type appears in no parameter, so each call names it:
// run<PingTool>({...}).
template <class Tool>
Run run(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int status = Tool::run(platform::tools::ToolCall{arguments, out, err});
    return {status, out.str(), err.str()};
}

} // namespace

TEST(EthernetMedia, NamesAndWordsRoundTrip) {
    struct Case {
        Media media;
        std::string text;
    };
    // The fields are the speed in megabits, full duplex, and a flag that alone separates 10GbaseT
    // from 10GbaseSR at the same speed.
    const std::vector<Case> cases = {
        {{10, false, false}, "10baseT/UTP <half-duplex>"},  {{100, true, false}, "100baseTX <full-duplex>"},
        {{1000, true, false}, "1000baseT <full-duplex>"},   {{2500, true, false}, "2500Base-T <full-duplex>"},
        {{5000, true, false}, "5000Base-T <full-duplex>"},  {{10000, true, false}, "10GbaseT <full-duplex>"},
        {{10000, true, true}, "10GbaseSR <full-duplex>"},   {{25000, true, true}, "25GbaseSR <full-duplex>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EthernetMedia::text(c.media), c.text);
        // What it prints, split as the engine splits a line, it accepts.
        const auto space = c.text.find(' ');
        // For "10GbaseSR <full-duplex>" the space is at 9, which gives the words "10GbaseSR" and
        // "<full-duplex>". The split is at the first space only, so the option keeps its angle
        // brackets.
        EXPECT_EQ(EthernetMedia::parse({c.text.substr(0, space), c.text.substr(space + 1)}), c.media) << c.text;
    }
}

TEST(EthernetMedia, ParsesTheFixturesSpellingsAndOptionsCaseInsensitively) {
    struct Case {
        std::vector<std::string> words;
        std::optional<Media> media;
    };
    // Reading is wider than printing: 2500baseT is accepted where 2500Base-T is printed, the
    // brackets may be missing, and a speed without an option means full duplex. Whatever does not
    // fit gives no media rather than a guess.
    const std::vector<Case> cases = {
        {{"2500baseT", "<full-duplex>"}, Media{2500, true, false}},
        {{"5000baseT"}, Media{5000, true, false}},
        {{"10GBASET", "FULL-DUPLEX"}, Media{10000, true, false}},
        {{"1000baseT", "half-duplex"}, Media{1000, false, false}},
        {{"1000baseT", "<full-duplex,half-duplex>"}, std::nullopt}, // both
        {{"1000baseT", "flow-control"}, std::nullopt},              // not a form it prints
        {{"fastest"}, std::nullopt},
        {{"autoselect"}, std::nullopt}, // handled before media words
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The label is chosen with care for the last case, as front() on an empty list is
        // undefined.
        EXPECT_EQ(EthernetMedia::parse(c.words), c.media) << (c.words.empty() ? "" : c.words.front());
    }
}

TEST(NetworkSetupTool, AutoselectIsOneWordInAnyCaseElseAMediaSetting) {
    using platform::tools::NetworkSetupTool;
    for (const char* word : {"autoselect", "AutoSelect", "AUTOSELECT"}) {
        const auto setting = NetworkSetupTool::mediaSetting({word});
        // Asserted before the setting is dereferenced below; a plain expectation would go on and
        // read an empty optional.
        ASSERT_TRUE(setting.has_value()) << word;
        EXPECT_TRUE(setting->autoselect) << word;
    }
    // The word has to stand alone and be complete: an option after it or a letter more gives no
    // setting at all.
    EXPECT_FALSE(NetworkSetupTool::mediaSetting({"autoselect", "full-duplex"}).has_value());
    EXPECT_FALSE(NetworkSetupTool::mediaSetting({"autoselects"}).has_value());
    const auto fixed = NetworkSetupTool::mediaSetting({"1000baseT", "full-duplex"});
    ASSERT_TRUE(fixed.has_value());
    EXPECT_FALSE(fixed->autoselect);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ(fixed->media, (Media{1000, true, false}));
}

TEST(SystemToolProgram, DispatchesOnItsNameOrFirstArgumentElseUsage) {
    using platform::tools::SystemToolProgram;
    // The tool comes from the last part of the path here and from the first argument in the next
    // call; both must reach sysctl with the same remaining arguments.
    EXPECT_EQ(SystemToolProgram::run({"/x/SystemTools/sysctl", "-n", "machdep.cpu.thread_count"}), 0);
    EXPECT_EQ(SystemToolProgram::run({"vessamont-systool", "sysctl", "-n", "machdep.cpu.thread_count"}), 0);
    // The tool's own failure status passes through unchanged, so 1 means sysctl ran and refused
    // the name, while 64 below means no tool was chosen. An empty argument list counts as that
    // too.
    EXPECT_EQ(SystemToolProgram::run({"vessamont-systool", "sysctl", "no.such.name"}), 1);
    EXPECT_EQ(SystemToolProgram::run({"vessamont-systool"}), 64);
    EXPECT_EQ(SystemToolProgram::run({"vessamont-systool", "curl"}), 64);
    EXPECT_EQ(SystemToolProgram::run({}), 64);
}

TEST(SysctlTool, AnswersThreadCountAndKernelNamesAndRefusesUnknownOnes) {
    // Depends on the machine, so the expected text is built at run time.
    const std::string processors = std::to_string(platform::ProcessInfo::processorCount());
    auto named = run<platform::tools::SysctlTool>({"machdep.cpu.thread_count", "kern.ostype"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, "machdep.cpu.thread_count: " + processors + "\nkern.ostype: Linux\n");

    auto bare = run<platform::tools::SysctlTool>({"-n", "machdep.cpu.thread_count"});
    // With -n the value stands alone, without the name and colon before it.
    EXPECT_EQ(bare.out, processors + "\n");

    // The known names still print; the run fails for the unknown one.
    auto mixed = run<platform::tools::SysctlTool>({"no.such.name", "machdep.cpu.thread_count"});
    // The unknown name comes first on purpose: a tool that stopped there would print no thread
    // count. The message goes to the error output and leaves the normal output clean for a parser.
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.err, "sysctl: unknown oid 'no.such.name'\n");
    EXPECT_EQ(mixed.out, "machdep.cpu.thread_count: " + processors + "\n");

    // No name at all and an option other than -n are both usage errors, not an empty success.
    EXPECT_EQ(run<platform::tools::SysctlTool>({}).status, 64);
    EXPECT_EQ(run<platform::tools::SysctlTool>({"-a"}).status, 64);
}

TEST(PingTool, OptionsOutsideTheTargetsFormsAreUsage) {
    // Each row breaks one rule: besides those marked, a count that is no number, the option -w,
    // and two hosts.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {},
             {"127.0.0.1"},                     // no deadline
             {"-c", "2", "-t", "3"},            // no host
             {"-c", "x", "-t", "3", "host"},
             {"-c", "2", "-t", "1.5", "host"},  // whole seconds only
             {"-t", "3", "-w", "2", "host"},
             {"-t", "3", "a", "b"},
         }) {
        const auto result = run<platform::tools::PingTool>(arguments);
        EXPECT_EQ(result.status, 64) << result.out;
        // The arguments are judged before anything is printed, so not even the PING heading may
        // appear.
        EXPECT_TRUE(result.out.empty());
    }
}

TEST(PingTool, RepliesOnLoopbackInTheTargetsLayout) {
    // Two packets are allowed, but -o ends the run at the first reply, which is why the statistics
    // below count one.
    auto loud = run<platform::tools::PingTool>({"-c", "2", "-t", "3", "-o", "127.0.0.1"});
    EXPECT_EQ(loud.status, 0) << loud.err;
    // Only the start and the end are compared, because the rest of the reply line varies between
    // runs.
    EXPECT_TRUE(loud.out.starts_with("PING 127.0.0.1 (127.0.0.1): 56 data bytes\n64 bytes from 127.0.0.1: icmp_seq=0 "))
        << loud.out;
    EXPECT_TRUE(loud.out.ends_with("\n--- 127.0.0.1 ping statistics ---\n"
                                   "1 packets transmitted, 1 packets received, 0.0% packet loss\n"))
        << loud.out;

    auto quiet = run<platform::tools::PingTool>({"-q", "-c", "1", "-t", "1", "127.0.0.1"});
    EXPECT_EQ(quiet.status, 0);
    // Without reply lines nothing in the output varies, so it is compared whole, including the
    // empty line before the statistics.
    EXPECT_EQ(quiet.out, "PING 127.0.0.1 (127.0.0.1): 56 data bytes\n\n--- 127.0.0.1 ping statistics ---\n"
                         "1 packets transmitted, 1 packets received, 0.0% packet loss\n");
}

TEST(SmbUtilTool, StatusNamesTheGroupAndTheServerOfTheNodeStatus) {
    using platform::tools::SmbUtilTool;
    // The <GROUP> mark separates group names from the server's. The browser entry <01> is a group
    // too and comes before WORKGROUP <00>, so taking the first group line would give the wrong
    // workgroup.
    const std::string answer = "Looking up status of 172.27.12.250\n"
                               "\tKIVO-NAS        <00> -         B <ACTIVE> \n"
                               "\tKIVO-NAS        <20> -         B <ACTIVE> \n"
                               "\t..__MSBROWSE__. <01> - <GROUP> B <ACTIVE> \n"
                               "\tWORKGROUP       <00> - <GROUP> B <ACTIVE> \n"
                               "\tWORKGROUP       <1e> - <GROUP> B <ACTIVE> \n"
                               "\n\tMAC Address = 00-00-00-00-00-00\n";
    EXPECT_EQ(SmbUtilTool::statusFromNodeStatus(answer), "Workgroup: WORKGROUP\nServer: KIVO-NAS\n");
    // A host that did not answer yields no names, hence an empty text.
    EXPECT_EQ(SmbUtilTool::statusFromNodeStatus("Looking up status of 172.27.12.99\nNo reply from 172.27.12.99\n"), "");
    // Each line of the result depends on its own entry: without a group only the server is
    // written.
    EXPECT_EQ(SmbUtilTool::statusFromNodeStatus("\tSOLO            <00> -         B <ACTIVE> \n"), "Server: SOLO\n");
}

// The shares' listing is tested against this recorded table: the stand-in must write it byte for byte.
TEST(SmbUtilTool, ViewWritesTheTableOfTheSharesFixture) {
    using platform::tools::SmbUtilTool;
    const std::string fixture =
        testsupport::TestEnvironment::readFile(std::string(VESSAMONT_TEST_FIXTURES) + "/shares/smbutil-view.txt");
    // The rows cover a name with a space, a type other than Disk, an empty comment and a name that
    // is not ASCII. The escape \x89 ends at the q, which is no hexadecimal digit; a letter from a
    // to f there would be read as part of it.
    EXPECT_EQ(SmbUtilTool::viewTable({{"media", "Disk", "Family media"},
                                      {"IPC$", "Pipe", "IPC Service (Disk station)"},
                                      {"Time Machine", "Disk", "Backups"},
                                      {"office-printer", "Printer", "Laser in the hall"},
                                      {"\xC3\x89quipe", "Disk", ""}})
                  .text,
              fixture);
}
