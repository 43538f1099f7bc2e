// Whole configuration runs against fake tools in the test system root: the tools run with their
// exact arguments, the one privileged install script, the files it installs, the log and the
// progress posted, and what the run reports.
#include <gtest/gtest.h>

#include <atomic>

#include <unistd.h>

#include <thread>

#include "EngineHarness.h"
#include "support/TestEnvironment.h"

using enginetest::EngineHarness;
using testsupport::FakeToolbox;
using Call = FakeToolbox::Call;

namespace {

const std::string kNetworkSetup = "/usr/sbin/networksetup";
const std::string kPing = "/sbin/ping";
// Ends in a line feed, so tests can append the expected server entry directly as a line of its
// own.
const std::string kStockHosts = "##\n# Host Database\n#\n127.0.0.1\tlocalhost\n255.255.255.255\tbroadcasthost\n::1 localhost\n";
const std::string kMyricom = "net.myri10ge.en*.lro_cnt=8\nnet.myri10ge.en*.intr_coal_delay=5\n";
// One of two packets is lost here, yet prepare() pairs this text with status 0 and the run counts
// the server as found.
const std::string kReply = "PING fennestra (172.27.12.250): 56 data bytes\n"
                           "2 packets transmitted, 1 packets received, 50.0% packet loss\n";
// The ping names the host instead of an address, so local and remote runs expect the same call
// although their server addresses differ.
const Call kPingCall{kPing, {"-c", "2", "-t", "3", "-o", "fennestra"}};

std::string fixture(const std::string& name) {
    return testsupport::TestEnvironment::readFile(std::string(VESSAMONT_TEST_FIXTURES) + "/engine/" + name);
}

// Just the read-ahead varies. The tests pass in what the engine reports from nfsReadAhead(), so
// they do not fix its value themselves.
std::string nfsText(const std::string& readAhead) {
    return "# nfs.conf: The NFS Configuration File\n# Orrenfell Optimized\nnfs.client.access_cache_timeout=30\n"
           "nfs.client.nfsiod_thread_max=7\nnfs.client.access_for_getattr=1\nnfs.client.allow_async=1\n"
           "nfs.client.mount.options=retrycnt=10,rwsize=65536,dsize=16384,readahead=" + readAhead + ",rw,async\n"
           "nfs.client.nextdowndelay=15\nnfs.client.statfs_rate_limit=5\n# End Orrenfell Optimized\n";
}

// The install line of one file as the elevated shell receives it.
std::string installLine(const std::string& tempName, const std::string& etcName) {
    const std::string source = EngineHarness::home() + "/" + tempName;
    const std::string target = EngineHarness::etc(etcName);
    // The new copy is built beside its target, so the final mv is a rename within one directory
    // and readers of the target never see a half-written file.
    const std::string fresh = "'" + target + ".vessamont-new'";
    // The steps are chained with &&, so a failure before the mv leaves the old target in place.
    // The leading rm is needed because conv=excl makes dd refuse an output file that already
    // exists, and iflag=nofollow makes it refuse a source that is a symbolic link. Owner and mode
    // are set before the rename, so the file appears under its real name already complete. The
    // source in the home directory goes last, once its content is installed.
    return "do shell script \"/bin/rm -f " + fresh + " && /bin/dd if='" + source + "' of=" + fresh +
           " iflag=nofollow conv=excl status=none && /bin/chown root:root " + fresh + " && /bin/chmod 644 " + fresh +
           " && /bin/mv -f " + fresh + " '" + target + "' && /bin/rm -f '" + source +
           "'\" with administrator privileges\n";
}

// Log entries as lines (an entry that holds line feeds spans several).
std::vector<std::string> lines(const std::vector<std::string>& entries) {
    // Splits at each line feed and keeps empty pieces: "a\nb" gives "a" and "b", "a\n" gives "a"
    // and "", and an empty entry gives one empty line. Expected logs go through this as well when
    // they embed a fixture of several lines.
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        std::string::size_type start = 0;
        for (;;) {
            const auto end = entry.find('\n', start);
            result.push_back(entry.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    return result;
}

// Hands the records back to the test, which can then check by pointer which one was renamed and
// where it ended up in the engine's list.
struct Rig {
    std::shared_ptr<kivo::NetworkService> selected;
    std::shared_ptr<kivo::NetworkService> wifi;
};

// A Mac on a 10 Gb/s port "Ethernet" (en7) in user-id mode 12, with Myricom settings, whose server
// answers the second ping.
Rig prepare(EngineHarness& h, const std::string& serviceName = "Ethernet",
            std::vector<FakeToolbox::Response> pings = {{"", 2}, {kReply, 0}}) {
    // Both files must exist for a run to replace them: tests that delete either one expect its
    // install line to be missing from the script. The content "old" makes an untouched Myricom
    // file easy to tell from an installed one.
    EngineHarness::write(EngineHarness::etc("hosts"), kStockHosts);
    EngineHarness::write(EngineHarness::etc("myri_settings.conf"), "old\n");
    Rig rig;
    rig.selected = EngineHarness::service(serviceName, "Manual", "10.0.0.2", "255.255.255.0", "en7");
    rig.wifi = EngineHarness::service("Wi-Fi", "DHCP", "192.168.1.4", "255.255.255.0", "en0");
    // Wi-Fi is listed first so that moving the renamed service to the front is a visible change.
    h.engine->setAvailableNetworkServices({rig.wifi, rig.selected});
    h.engine->setSelectedNetworkService(rig.selected);
    h.engine->setUserNumber(12);
    // Each argument list has its own scripted answer, and the last parameter answers calls that
    // match none of them. With status 1 there, a call with unexpected arguments fails instead of
    // passing unnoticed.
    h.tools.install(kNetworkSetup,
                    {{{"-setmanual", serviceName, "172.27.12.25", "255.255.255.0"}, {{"", 0}}},
                     {{"-renamenetworkservice", serviceName, "Vessamont"}, {{"", 0}}},
                     {{"-setMedia", "en7", "autoselect"}, {{"", 0}}},
                     {{"-getmedia", "en7"}, {{fixture("getmedia-10g.txt"), 0}}},
                     {{"-setmtu", "en7", "9000"}, {{"", 0}}},
                     {{"-listvalidmedia", "en7"}, {{fixture("listvalidmedia-10g.txt"), 0}}},
                     {{"-setMedia", "en7", "10GbaseT", "full-duplex"}, {{"", 0}}}},
                    {"", 1});
    // Answers are used in order and the last one repeats: a list holding just status 2 makes all
    // four pings of a run fail with 2, not with the fallback status 1.
    h.tools.install(kPing, {{kPingCall.arguments, pings}}, {"", 1});
    return rig;
}

// The order matters: the port goes back to autoselect before its media is read, a reading that
// contains 10G leads to MTU 9000, and the valid media are then listed to pick the 10G setting. Two
// items qualify, with and without flow control, and the first of them is set.
const std::vector<Call> kLinkSpeedCalls = {{kNetworkSetup, {"-setMedia", "en7", "autoselect"}},
                                           {kNetworkSetup, {"-getmedia", "en7"}},
                                           {kNetworkSetup, {"-setmtu", "en7", "9000"}},
                                           {kNetworkSetup, {"-listvalidmedia", "en7"}},
                                           {kNetworkSetup, {"-setMedia", "en7", "10GbaseT", "full-duplex"}}};

// The text must match to the character, including the trailing space of the last line, the missing
// separator in "full-duplexflow-control" and the empty item after "none". The "media settings"
// entry embeds a whole fixture, so callers pass the result through lines() before comparing.
std::vector<std::string> linkSpeedLog() {
    return {"Set Media To Auto Select()",
            "calculateMtuSetting()",
            "/usr/sbin/networksetup -getmedia en7",
            "media settings: " + fixture("getmedia-10g.txt"),
            "media settings contains 10G... returning 9000",
            "setMtu(9000)",
            "/usr/sbin/networksetup -setmtu en7 9000",
            "getValidMediaOptionsForSpeed(9000)",
            "- speed base: 10G",
            "- all media items",
            ">>> autoselect",
            ">>> 10GbaseT <full-duplex>",
            ">>> 10GbaseT <full-duplex,flow-control>",
            ">>> 5000baseT <full-duplex>",
            ">>> 2500baseT <full-duplex>",
            ">>> 1000baseT <full-duplex>",
            ">>> 1000baseT <full-duplex,flow-control>",
            ">>> 100baseTX <full-duplex>",
            ">>> 100baseTX <half-duplex>",
            ">>> none",
            ">>> ",
            "- acceptable media items",
            "10GbaseT full-duplex",
            "10GbaseT full-duplexflow-control",
            "setMediaSpeed()",
            "/usr/sbin/networksetup -setMedia en7 10GbaseT full-duplex "};
}

// This file lives in the home directory, so the run writes it directly and it has no line in the
// privileged script.
std::string nsmbPath() { return EngineHarness::home() + "/Library/Preferences/nsmb.conf"; }

void expectInstalled(const std::string& etcName, const std::string& content) {
    const std::string path = EngineHarness::etc(etcName);
    EXPECT_EQ(EngineHarness::read(path), content) << etcName;
    EXPECT_EQ(EngineHarness::mode(path), 0644u) << etcName;
    // Changing a file's owner to root takes root rights, so ownership can be checked only when the
    // tests themselves run as root.
    if (::geteuid() == 0) {
        EXPECT_EQ(EngineHarness::owner(path), 0u) << etcName;
    }
    EXPECT_FALSE(EngineHarness::exists(path + ".vessamont-new")) << etcName;
}

// The same check serves after success and after a cancelled prompt, although the cleanup differs:
// the install script deletes each source itself, while after a cancel the engine removes the files
// and logs it.
void expectNoTempFiles() {
    for (const char* name : {".tmphosts", ".tempmyricomsettings", ".tempnfs.conf"}) {
        EXPECT_FALSE(EngineHarness::exists(EngineHarness::home() + "/" + name)) << name;
    }
}

} // namespace

TEST(ConfigureClient, FullRunConfiguresTheLinkAndFindsTheServer) {
    EngineHarness h;
    const Rig rig = prepare(h);
    const std::string readAhead = h.engine->nfsReadAhead();

    EXPECT_TRUE(h.engine->configureClient());
    EXPECT_TRUE(h.engine->serverFound());

    // The address is set and the service renamed before the link is touched. Two pings follow
    // because prepare() lets the first one fail.
    std::vector<Call> expectedCalls = {{kNetworkSetup, {"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"}},
                                       {kNetworkSetup, {"-renamenetworkservice", "Ethernet", "Vessamont"}}};
    expectedCalls.insert(expectedCalls.end(), kLinkSpeedCalls.begin(), kLinkSpeedCalls.end());
    expectedCalls.push_back(kPingCall);
    expectedCalls.push_back(kPingCall);
    EXPECT_EQ(h.tools.calls(), expectedCalls);

    // One script with three install lines, not three scripts, which is what keeps it to a single
    // prompt.
    EXPECT_EQ(h.scripts(), std::vector<std::string>{installLine(".tmphosts", "hosts") +
                                                    installLine(".tempmyricomsettings", "myri_settings.conf") +
                                                    installLine(".tempnfs.conf", "nfs.conf")});
    EXPECT_EQ(EngineHarness::adminCalls().size(), 1u); // one prompt for the three files

    expectInstalled("hosts", kStockHosts + "172.27.12.250\tvessamont\tfennestra\tsmbshare\n");
    expectInstalled("nfs.conf", nfsText(readAhead));
    expectInstalled("myri_settings.conf", kMyricom);
    expectNoTempFiles();
    EXPECT_EQ(EngineHarness::read(nsmbPath()),
              "[default]\nsigning_required=no\nprotocol_vers_map=6\nport445=netbios_only\n");

    // The files are prepared in a different order from the one they are installed in: Myricom,
    // NFS, nsmb.conf and then hosts, against hosts, Myricom and NFS in the script. Ping failures
    // are logged one by one, so the first unanswered ping leaves an ERROR line even in a
    // successful run.
    std::vector<std::string> expectedLog = {"Begin client initialize()",
                                            "SUCCESS configured network service",
                                            "SUCCESS creating myricomsettings file",
                                            "SUCCESS created NFS temp file",
                                            "SUCCESS updating nsmb.conf file with kivo modifications",
                                            "createTempHostsFile()",
                                            "readHostFileContents()",
                                            "SUCCESS creating .temphosts file with kivo modifications"};
    const auto link = linkSpeedLog();
    expectedLog.insert(expectedLog.end(), link.begin(), link.end());
    expectedLog.push_back("ERROR ping failed with termination status 2");
    expectedLog.push_back("SUCCESS server initialize()");
    EXPECT_EQ(h.takeLog(), lines(expectedLog));
    EXPECT_EQ(h.progress(), std::vector<std::string>{"Finding your Vessamont"});

    // The rename follow-up renamed the listed record (the selected one) and moved it first.
    ASSERT_TRUE(h.engine->waitForBackgroundWork(std::chrono::seconds(5)));
    // The record is renamed by background work after configureClient() may have returned, so the
    // name and the order can be relied on only after the wait above.
    EXPECT_EQ(rig.selected->serviceName(), "Vessamont");
    EXPECT_EQ(h.engine->availableNetworkServices(),
              (std::vector<std::shared_ptr<kivo::NetworkService>>{rig.selected, rig.wifi}));
}

TEST(ConfigureClient, CancelledPromptCleansUpAndStillSetsTheLinkAndPings) {
    EngineHarness h;
    // A server that never answers shows the limit on attempts: the run gives up after four pings.
    prepare(h, "Ethernet", {{"", 2}});
    // The run must clear this flag itself, otherwise a failed run would still report the server as
    // found.
    h.engine->setServerFound(true); // from an earlier run
    EngineHarness::cancelAdminPrompt(true);

    EXPECT_FALSE(h.engine->configureClient());
    EXPECT_FALSE(h.engine->serverFound());

    std::vector<Call> expectedCalls = {{kNetworkSetup, {"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"}},
                                       {kNetworkSetup, {"-renamenetworkservice", "Ethernet", "Vessamont"}}};
    expectedCalls.insert(expectedCalls.end(), kLinkSpeedCalls.begin(), kLinkSpeedCalls.end());
    expectedCalls.insert(expectedCalls.end(), 4, kPingCall);
    EXPECT_EQ(h.tools.calls(), expectedCalls);

    // The script did not run, so the existing targets keep their old content and nfs.conf, which
    // prepare() does not create, stays absent.
    EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), kStockHosts);
    EXPECT_EQ(EngineHarness::read(EngineHarness::etc("myri_settings.conf")), "old\n");
    EXPECT_FALSE(EngineHarness::exists(EngineHarness::etc("nfs.conf")));
    expectNoTempFiles();

    const auto log = h.takeLog();
    const auto first = std::find(log.begin(), log.end(), "ERROR apple script error message remove temp files");
    ASSERT_NE(first, log.end());
    const auto end = std::find(first, log.end(), "ERROR end apple script error message");
    ASSERT_NE(end, log.end());
    // -128 is AppleScript's error number for a cancelled dialog. It is the last entry before the
    // closing line.
    EXPECT_EQ(*(end - 1), "-128");
    // Counted from the opening line, the distance is 2 with the number alone and 3 when a message
    // precedes it.
    EXPECT_LE(end - first, 3); // the message line at most between them
    const std::vector<std::string> cleanup(end + 1, end + 4);
    EXPECT_EQ(cleanup, (std::vector<std::string>{"SUCCESS removed temp file: .tmphosts",
                                                 "SUCCESS removed temp file: .tempmyricomsettings",
                                                 "SUCCESS removed temp file: .tempnfs.conf"}));
    // The link setup starts right after the three cleanup lines, which shows that a refused prompt
    // does not end the run.
    EXPECT_EQ(*(end + 4), "Set Media To Auto Select()");
    const std::vector<std::string> tail(log.end() - 4, log.end());
    EXPECT_EQ(tail, std::vector<std::string>(4, "ERROR ping failed with termination status 2"));
    EXPECT_EQ(h.progress(), std::vector<std::string>{"Finding your Vessamont"});
}

// Each case takes away a precondition of one or more files and compares the script that remains.
// The server still answers the second ping, so all of the runs succeed whatever is installed.
TEST(ConfigureClient, ScriptHoldsOnlyTheFilesThatWereWritten) {
    struct Case {
        std::string name;
        bool hosts;
        bool myricom;
        bool systemOwnsNfs;
        std::string script;
        // The default lets the cases that need no leftovers omit this field.
        bool leftovers = false; // temporary files an earlier run left behind
    };
    // When the system owns the NFS settings, the Myricom line disappears together with the NFS
    // line, even though myri_settings.conf exists in that case. Only the hosts file is then
    // installed.
    const std::vector<Case> cases = {
        {"no Myricom driver", true, false, false, installLine(".tmphosts", "hosts") + installLine(".tempnfs.conf", "nfs.conf")},
        {"no hosts file", false, true, false,
         installLine(".tempmyricomsettings", "myri_settings.conf") + installLine(".tempnfs.conf", "nfs.conf")},
        {"this system's NFS settings", true, true, true, installLine(".tmphosts", "hosts")},
        {"nothing to install", false, false, true, ""},
        {"this system's NFS settings with an earlier run's files", true, true, true, installLine(".tmphosts", "hosts"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness::Options options;
        // Must be set before the harness is built, because the engine receives its settings
        // through these options.
        options.settings.systemOwnsNfsSettings = c.systemOwnsNfs;
        EngineHarness h(options);
        prepare(h);
        if (!c.hosts) {
            std::filesystem::remove(EngineHarness::etc("hosts"));
        }
        if (!c.myricom) {
            std::filesystem::remove(EngineHarness::etc("myri_settings.conf"));
        }
        // Temporary files from an earlier run must not be taken for this run's output: they may
        // not reach the script or replace the system's files, and they must be gone afterwards.
        if (c.leftovers) {
            EngineHarness::write(EngineHarness::etc("nfs.conf"), "system nfs\n");
            EngineHarness::write(EngineHarness::etc("myri_settings.conf"), "system myri\n");
            EngineHarness::write(EngineHarness::home() + "/.tempnfs.conf", "leftover\n");
            EngineHarness::write(EngineHarness::home() + "/.tempmyricomsettings", "leftover\n");
        }
        EXPECT_TRUE(h.engine->configureClient());
        // With nothing to install there is still one recorded script, an empty one. The check on
        // the admin calls below shows that it raises no prompt.
        EXPECT_EQ(h.scripts(), std::vector<std::string>{c.script});
        if (c.leftovers) {
            EXPECT_EQ(EngineHarness::read(EngineHarness::etc("nfs.conf")), "system nfs\n");
            EXPECT_EQ(EngineHarness::read(EngineHarness::etc("myri_settings.conf")), "system myri\n");
        }
        EXPECT_EQ(EngineHarness::adminCalls().size(), c.script.empty() ? 0u : 1u);
        expectNoTempFiles();
    }
}

// The first three cases stop before any tool runs, the last one after its single networksetup
// call. In all of them the run must end before it writes a file, shows a prompt or sends a ping.
TEST(ConfigureClient, EntryTestAndAddressStepEndTheRunBeforeAnyChange) {
    struct Case {
        std::string name;
        std::string serviceName;
        std::int64_t userNumber;
        bool selected;
        int setmanualStatus;
        std::vector<Call> calls;
    };
    const std::vector<Case> cases = {
        {"no service selected", "Ethernet", 12, false, 0, {}},
        {"empty service name with a user number", "", 12, true, 0, {}},
        {"empty service name without a user number", "", 9999, true, 0, {}},
        {"address step fails", "Ethernet", 12, true, 1,
         {{kNetworkSetup, {"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        prepare(h, c.serviceName);
        // Replaces the answers from prepare(): with no argument lists given, each networksetup
        // call returns this status, so -setmanual itself fails in the last case.
        h.tools.install(kNetworkSetup, {}, {"", c.setmanualStatus});
        h.engine->setUserNumber(c.userNumber);
        if (!c.selected) {
            h.engine->setSelectedNetworkService(nullptr);
        }
        // Starts from a stale success, so a run that ends this early must still reset the flag.
        h.engine->setServerFound(true);
        EXPECT_FALSE(h.engine->configureClient());
        EXPECT_FALSE(h.engine->serverFound());
        EXPECT_EQ(h.tools.calls(), c.calls);
        EXPECT_TRUE(h.scripts().empty());
        // The NFS temporary file and nsmb.conf would be written after the address step, so their
        // absence shows how early the run ended.
        EXPECT_FALSE(EngineHarness::exists(EngineHarness::home() + "/.tempnfs.conf"));
        EXPECT_FALSE(EngineHarness::exists(nsmbPath()));
        EXPECT_EQ(h.takeLog().front(), "Begin client initialize()");
    }
}

TEST(ConfigureClient, ServiceAlreadyNamedVessamontIsNotRenamed) {
    EngineHarness h;
    const Rig rig = prepare(h, "Vessamont");
    EXPECT_TRUE(h.engine->configureClient());
    for (const auto& call : h.tools.calls()) {
        EXPECT_NE(call.arguments.front(), "-renamenetworkservice");
    }
    // Waits even though no rename is expected, so that a reordering done late in the background
    // would still be caught. Wi-Fi staying first shows that the move to the front belongs to the
    // rename.
    ASSERT_TRUE(h.engine->waitForBackgroundWork(std::chrono::seconds(5)));
    EXPECT_EQ(h.engine->availableNetworkServices(),
              (std::vector<std::shared_ptr<kivo::NetworkService>>{rig.wifi, rig.selected}));
}

TEST(ConfigureClient, FailedRenameIsLoggedAndTheRunGoesOn) {
    EngineHarness h;
    const Rig rig = prepare(h);
    // The rename is left out of the answers and so gets the fallback status 1. Setting autoselect
    // fails too, yet the run returns true because its result depends on the server answering the
    // ping.
    h.tools.install(kNetworkSetup,
                    {{{"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"}, {{"", 0}}},
                     {{"-setMedia", "en7", "autoselect"}, {{"", 1}}}},
                    {"", 1});
    EXPECT_TRUE(h.engine->configureClient());
    const auto log = h.takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "ERROR could not rename network service"), log.end());
    ASSERT_TRUE(h.engine->waitForBackgroundWork(std::chrono::seconds(5)));
    // The listed record must follow what the system accepted: after a failed rename it keeps both
    // its old name and its place.
    EXPECT_EQ(rig.selected->serviceName(), "Ethernet");
    EXPECT_EQ(h.engine->availableNetworkServices(),
              (std::vector<std::shared_ptr<kivo::NetworkService>>{rig.wifi, rig.selected}));
}

TEST(ConfigureClient, ServerAnsweringTheThirdPing) {
    EngineHarness h;
    // The fourth answer is there to stay unused: pinging has to stop at the first reply, so three
    // calls are expected.
    prepare(h, "Ethernet", {{"", 2}, {"", 2}, {kReply, 0}, {kReply, 0}});
    EXPECT_TRUE(h.engine->configureClient());
    EXPECT_EQ(h.tools.calls(kPing).size(), 3u);
    const auto log = h.takeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "SUCCESS server initialize()"), 1);
}

TEST(ConfigureRemoteClient, InstallsTheFilesAndPingsWithoutTouchingTheServices) {
    EngineHarness h;
    prepare(h);
    // A remote run takes the server address from here, and this address is the one expected in the
    // hosts entry instead of 172.27.12.250.
    h.engine->setServerIpAddress(kivo::IPAddress::make("10.147.17.5"));

    EXPECT_TRUE(h.engine->configureRemoteClient());
    // Not a single networksetup call: the address, the service name and the link settings stay as
    // they are.
    EXPECT_EQ(h.tools.calls(), (std::vector<Call>{kPingCall, kPingCall}));
    expectInstalled("hosts", kStockHosts + "10.147.17.5\tvessamont\tfennestra\tsmbshare\n");
    expectInstalled("nfs.conf", nfsText(h.engine->nfsReadAhead()));
    expectInstalled("myri_settings.conf", kMyricom);
    expectNoTempFiles();
    // Compared with the full run, the lines about the network service and the link are missing.
    // These entries hold no line feeds, so lines() is not needed.
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"Begin client initialize()", "SUCCESS creating myricomsettings file",
                                                     "SUCCESS created NFS temp file",
                                                     "SUCCESS updating nsmb.conf file with kivo modifications",
                                                     "createTempHostsFile()", "readHostFileContents()",
                                                     "SUCCESS creating .temphosts file with kivo modifications",
                                                     "ERROR ping failed with termination status 2",
                                                     "SUCCESS server initialize()"}));
    EXPECT_EQ(h.progress(), std::vector<std::string>{"Finding your Vessamont"});
}

TEST(ConfigureRemoteClient, UnreachableServerIsNotReportedFoundFromAnEarlierRun) {
    EngineHarness h;
    prepare(h, "Ethernet", {{"", 2}});
    h.engine->setServerIpAddress(kivo::IPAddress::make("10.147.17.5"));
    h.engine->setServerFound(true);
    EXPECT_FALSE(h.engine->configureRemoteClient());
    EXPECT_FALSE(h.engine->serverFound());
    // The limit of four attempts holds for remote runs as well.
    EXPECT_EQ(h.tools.calls(), std::vector<Call>(4, kPingCall));
}

// Two runs and a removal at once: each reads the hosts file and installs its own version of it.
// Taking turns, the old line goes and the new entry stays whatever the order; interleaved, one
// install would bring back what another took out, or drop what another added.
TEST(ConfigureClient, OverlappingRunsTakeTurns) {
    EngineHarness h;
    prepare(h);
    // The configuration keeps this line (its alias is not in lower case), the disconnect takes it
    // (host names ignore case): each of the three runs installs a hosts file.
    EngineHarness::write(EngineHarness::etc("hosts"), kStockHosts + "10.9.9.9\told-nas SMBShare\n");
    h.engine->setAvailableNetworkServices({}); // the selected record keeps its name for the second run
    // Setting autoselect gets the fallback status 1, and that ends the link setup. This is why the
    // sequence expected of one run below goes straight from that call to the ping.
    h.tools.install(kNetworkSetup,
                    {{{"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"}, {{"", 0, "0.3"}}},
                     {{"-renamenetworkservice", "Ethernet", "Vessamont"}, {{"", 0}}}},
                    {"", 1});
    // Any ping is answered at once, so each run needs exactly one.
    h.tools.install(kPing, {}, {kReply, 0, "0.2"});

    std::vector<std::thread> runs;
    for (int i = 0; i < 2; ++i) {
        runs.emplace_back([&] { EXPECT_TRUE(h.engine->configureClient()); });
    }
    std::thread disconnect([&] { h.engine->removeServiceWithIPsFromHostsFile({"10.9.9.9"}); });
    for (auto& run : runs) {
        run.join();
    }
    disconnect.join();

    const std::vector<Call> oneRun = {{kNetworkSetup, {"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"}},
                                      {kNetworkSetup, {"-renamenetworkservice", "Ethernet", "Vessamont"}},
                                      {kNetworkSetup, {"-setMedia", "en7", "autoselect"}},
                                      kPingCall};
    // The calls of one run must follow those of the other as a block. A single call of the second
    // run slipping in between would break this comparison.
    std::vector<Call> twoRuns = oneRun;
    twoRuns.insert(twoRuns.end(), oneRun.begin(), oneRun.end());
    EXPECT_EQ(h.tools.calls(), twoRuns);
    // One prompt for each of the two runs and one for the disconnect.
    EXPECT_EQ(EngineHarness::adminCalls().size(), 3u);
    // The server entry appears once although two runs added it, so the later run must not append a
    // second copy.
    expectInstalled("hosts", kStockHosts + "172.27.12.250\tvessamont\tfennestra\tsmbshare\n");
}

namespace {

// Reads the engine's state from inside the reordering, as an override may.
class ReadingBackEngine : public kivo::KivoServerCommunication {
public:
    explicit ReadingBackEngine(Dependencies dependencies) : KivoServerCommunication(std::move(dependencies)) {}
    std::vector<std::shared_ptr<kivo::NetworkService>>
    moveNetworkServiceToFront(const std::string& serviceName,
                              std::vector<std::shared_ptr<kivo::NetworkService>> services) override {
        // Adds the number of records seen instead of counting calls, so the total also shows that
        // the read returned the real list.
        readsDuringReorder += static_cast<int>(availableNetworkServices().size());
        return KivoServerCommunication::moveNetworkServiceToFront(serviceName, std::move(services));
    }
    // Atomic because the reordering runs in the background while the test reads the total from its
    // own thread.
    std::atomic<int> readsDuringReorder{0};
};

} // namespace

// The rename's follow-up holds no lock of the engine while it works on the records: an override
// that reads the state would otherwise wait for itself forever.
TEST(ConfigureClient, TheRenameFollowUpHoldsNoLockWhileItReorders) {
    EngineHarness::Options options;
    // Lets the harness build this subclass in place of the plain engine, which is also what makes
    // the static_cast below valid.
    options.makeEngine = [](kivo::KivoServerCommunication::Dependencies deps) {
        return std::make_shared<ReadingBackEngine>(std::move(deps));
    };
    EngineHarness h(options);
    prepare(h);
    EXPECT_TRUE(h.engine->configureClient());
    // The time limit turns a follow-up that waits for itself into a failed assertion here.
    ASSERT_TRUE(h.engine->waitForBackgroundWork(std::chrono::seconds(5)));
    // One reordering that saw both records gives 2. A total of 0 would mean the override was never
    // reached.
    EXPECT_EQ(static_cast<ReadingBackEngine&>(*h.engine).readsDuringReorder.load(), 2);
    const auto services = h.engine->availableNetworkServices();
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0]->serviceName(), "Vessamont");
    EXPECT_EQ(services[1]->serviceName(), "Wi-Fi");
}
