// Link speed: media auto-selection, the MTU for the negotiated speed, and the media setting.
#include <gtest/gtest.h>

#include "EngineHarness.h"
#include "support/TestEnvironment.h"

using enginetest::EngineHarness;
using kivo::CommandOutcome;
using testsupport::FakeToolbox;
using Call = FakeToolbox::Call;

namespace {

const std::string kNetworkSetup = "/usr/sbin/networksetup";

std::string fixture(const std::string& name) {
    return testsupport::TestEnvironment::readFile(std::string(VESSAMONT_TEST_FIXTURES) + "/engine/" + name);
}

// The last argument, en7, is the device that the networksetup commands in these tests are expected
// to name.
void selectEthernet(EngineHarness& h) {
    h.engine->setSelectedNetworkService(EngineHarness::service("Ethernet", "Manual", "10.0.0.2", "255.255.255.0", "en7"));
}

} // namespace

TEST(MediaMtu, MtuFromTheNegotiatedMedia) {
    struct Case {
        std::string name;
        std::string output;
        std::optional<std::string> expected;
    };
    // The whole output is searched for 10G without regard to case, not just the active line.
    // "Current: 10GbaseT" therefore gives 9000 even though the active media is 1000baseT. Other
    // text gives 1500, and empty output gives no value instead of a default.
    const std::vector<Case> cases = {
        {"10 Gb/s", fixture("getmedia-10g.txt"), "9000"},
        {"1 Gb/s", fixture("getmedia-1000.txt"), "1500"},
        {"small letters", "Current: autoselect\nActive: 10gbaset <full-duplex>\n", "9000"},
        {"10G only in the current line", "Current: 10GbaseT <full-duplex>\nActive: 1000baseT <full-duplex>\n", "9000"},
        {"no output", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        selectEthernet(h);
        h.tools.install(kNetworkSetup, {{{"-getmedia", "en7"}, {{c.output, 0}}}}, {"", 1});
        EXPECT_EQ(h.engine->calculateMtuSetting(), c.expected);
        // One call is enough here: a port is asked again when it reports no active media, but not
        // when the output is empty.
        EXPECT_EQ(h.tools.calls(), (std::vector<Call>{{kNetworkSetup, {"-getmedia", "en7"}}}));
    }
}

TEST(MediaMtu, MtuLogLines) {
    EngineHarness h;
    selectEthernet(h);
    h.tools.install(kNetworkSetup, {}, {"Active: 1000baseT\n", 0});
    EXPECT_EQ(h.engine->calculateMtuSetting(), "1500");
    // The output is logged with its final line feed, which produces the empty entry after the
    // media line.
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"calculateMtuSetting()", "/usr/sbin/networksetup -getmedia en7",
                                                     "media settings: Active: 1000baseT", "",
                                                     "media settings does not contain 10G... returning 1500"}));
}

TEST(MediaMtu, PortWithoutLinkIsAskedAgain) {
    EngineHarness h;
    selectEthernet(h);
    const std::string none = fixture("getmedia-none.txt");
    // The answers are handed out in order, one for each call. The first three report no active
    // media, the second of them in different letter case to show that case is ignored there too.
    // The fourth names 10G and ends the loop, so four calls are made.
    h.tools.install(kNetworkSetup,
                    {{{"-getmedia", "en7"}, {{none, 0}, {"current: autoselect\nACTIVE: NONE\n", 0}, {none, 0},
                                             {fixture("getmedia-10g.txt"), 0}}}});
    EXPECT_EQ(h.engine->calculateMtuSetting(), "9000");
    EXPECT_EQ(h.tools.calls().size(), 4u);
}

TEST(MediaMtu, PortThatNeverComesUpIsJudgedAfterItsReAsks) {
    EngineHarness::Options options;
    options.settings.mtuReAsks = 7;
    EngineHarness h(options);
    selectEthernet(h);
    h.tools.install(kNetworkSetup, {}, {fixture("getmedia-none.txt"), 0});
    EXPECT_EQ(h.engine->calculateMtuSetting(), "1500");
    // One first question plus seven re-asks make eight calls. The last output is then judged like
    // any other: it has no 10G in it, so the result is 1500 and not a failure.
    EXPECT_EQ(h.tools.calls().size(), 8u);
    // A new calculation starts its own count.
    h.tools.clearCalls();
    EXPECT_EQ(h.engine->calculateMtuSetting(), "1500");
    EXPECT_EQ(h.tools.calls().size(), 8u);
}

TEST(MediaMtu, TheEngineWaitsForLinkAndLeaseAsLongAsTheSystemDoes) {
    // The tests shorten both counts; the engine as shipped re-asks 500 times and polls 750 times.
    const kivo::KivoServerCommunication::Settings settings;
    EXPECT_EQ(settings.mtuReAsks, 500);
    EXPECT_EQ(settings.dhcpPolls, 750);
    // The system dependencies carry settings of their own, so they are checked separately from a
    // default-constructed set.
    const auto system = kivo::KivoServerCommunication::Dependencies::system().settings;
    EXPECT_EQ(system.mtuReAsks, 500);
    EXPECT_EQ(system.dhcpPolls, 750);
}

TEST(MediaMtu, SetMtu) {
    EngineHarness h;
    selectEthernet(h);
    // Only 9000 has a scripted success. Setting 1500 falls through to the fallback answer with
    // status 3, which is how the failure below comes about.
    h.tools.install(kNetworkSetup, {{{"-setmtu", "en7", "9000"}, {{"", 0}}}}, {"", 3});
    // An empty MTU means there is nothing to set, so it is reported as noResult without a command
    // or a log line.
    EXPECT_EQ(h.engine->setMtu(""), CommandOutcome::noResult);
    EXPECT_TRUE(h.tools.calls().empty());
    EXPECT_TRUE(h.takeLog().empty());

    EXPECT_EQ(h.engine->setMtu("9000"), CommandOutcome::success);
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"setMtu(9000)", "/usr/sbin/networksetup -setmtu en7 9000"}));
    EXPECT_EQ(h.engine->setMtu("1500"), CommandOutcome::failure);
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"setMtu(1500)", "/usr/sbin/networksetup -setmtu en7 1500",
                                                     "ERROR set mtu failed unkown exit status",
                                                     "termination reason: exit 3"}));
    EXPECT_EQ(h.tools.calls(), (std::vector<Call>{{kNetworkSetup, {"-setmtu", "en7", "9000"}},
                                                  {kNetworkSetup, {"-setmtu", "en7", "1500"}}}));
}

TEST(MediaMtu, MediaWordsForTheSpeed) {
    struct Case {
        std::string name;
        std::string listing;
        std::string mtu;
        std::optional<std::vector<std::string>> expected;
    };
    // "9000" looks for 10G lines and other text, even empty, for 1000 lines; a line must also
    // offer full duplex. Angle brackets and commas are deleted and the rest is split at single
    // blanks. "1000baseT <full-duplex,flow-control>" thus becomes the two words 1000baseT and
    // full-duplexflow-control, ties with the plain line and wins by coming first. "1000baseT
    // <full-duplex>" has two blanks, so it counts three words with an empty one in the middle, and
    // again wins its tie by position.
    const std::vector<Case> cases = {
        {"10 Gb/s full duplex", fixture("listvalidmedia-10g.txt"), "9000",
         std::vector<std::string>{"10GbaseT", "full-duplex"}},
        {"fewest words wins", fixture("listvalidmedia-1000.txt"), "1500",
         std::vector<std::string>{"1000baseT", "full-duplex"}},
        {"earlier line wins a tie", "autoselect\n1000baseT <full-duplex,flow-control>\n1000baseT <full-duplex>\n", "1500",
         std::vector<std::string>{"1000baseT", "full-duplexflow-control"}},
        {"no 10G line", fixture("listvalidmedia-1000.txt"), "9000", std::nullopt},
        {"any other text uses the 1000 base", fixture("listvalidmedia-10g.txt"), "",
         std::vector<std::string>{"1000baseT", "full-duplex"}},
        {"runs of blanks count as words", "1000baseT  <full-duplex>\n1000baseT <full-duplex> x\n", "1500",
         std::vector<std::string>{"1000baseT", "", "full-duplex"}},
        {"only half duplex", "1000baseT <half-duplex>\n", "1500", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        selectEthernet(h);
        h.tools.install(kNetworkSetup, {{{"-listvalidmedia", "en7"}, {{c.listing, 0}}}}, {"", 1});
        EXPECT_EQ(h.engine->getValidMediaOptionsForSpeed(c.mtu), c.expected);
        EXPECT_EQ(h.tools.calls(), (std::vector<Call>{{kNetworkSetup, {"-listvalidmedia", "en7"}}}));
    }
}

TEST(MediaMtu, MediaListingLogLines) {
    EngineHarness h;
    selectEthernet(h);
    h.tools.install(kNetworkSetup, {}, {fixture("listvalidmedia-1000.txt"), 0});
    h.engine->getValidMediaOptionsForSpeed("1500");
    // The empty ">>> " entry is the piece after the listing's last line feed. Of the accepted
    // lines the first has three words and the second two, so the second is the one chosen.
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"getValidMediaOptionsForSpeed(1500)", "- speed base: 1000",
                                                     "- all media items", ">>> autoselect",
                                                     ">>> 1000baseT <full-duplex, flow-control>",
                                                     ">>> 1000baseT <full-duplex>", ">>> 1000baseT <half-duplex>",
                                                     ">>> ", "- acceptable media items",
                                                     "1000baseT full-duplex flow-control", "1000baseT full-duplex"}));
}

TEST(MediaMtu, SetMediaSpeedWaitsForTheLinkToSettle) {
    EngineHarness::Options options;
    options.settings.mediaSettleWait = std::chrono::milliseconds(400);
    EngineHarness h(options);
    selectEthernet(h);
    h.tools.install(kNetworkSetup, {{{"-setMedia", "en7", "1000baseT", "full-duplex"}, {{"", 0}}}}, {"", 5});

    // Refused and failed settings must return without the settling wait. The limit covers both
    // calls together, so neither can have slept for the full 400 ms. The steady clock is used
    // because a change of the wall clock would upset the measurement.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(h.engine->setMediaSpeed({}), CommandOutcome::noResult);
    EXPECT_EQ(h.engine->setMediaSpeed({"10GbaseT"}), CommandOutcome::failure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));

    // The timer restarts so that time spent in the two quick calls can't count towards the wait.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(h.engine->setMediaSpeed({"1000baseT", "full-duplex"}), CommandOutcome::success);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));

    EXPECT_EQ(h.tools.calls(), (std::vector<Call>{{kNetworkSetup, {"-setMedia", "en7", "10GbaseT"}},
                                                  {kNetworkSetup, {"-setMedia", "en7", "1000baseT", "full-duplex"}}}));
    // The words are logged with a blank after each one, hence the blank at the end of the command
    // lines. The call with no words leaves no entry.
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"setMediaSpeed()", "/usr/sbin/networksetup -setMedia en7 10GbaseT ",
                                                     "ERROR setMediaSpeed failed unkown exit status",
                                                     "termination reason: exit 5", "setMediaSpeed()",
                                                     "/usr/sbin/networksetup -setMedia en7 1000baseT full-duplex "}));
}

TEST(MediaMtu, AutoSelect) {
    EngineHarness h;
    selectEthernet(h);
    // The same command is answered twice, first with status 0 and then with status 1, so each call
    // must report its own run.
    h.tools.install(kNetworkSetup, {{{"-setMedia", "en7", "autoselect"}, {{"", 0}, {"", 1}}}});
    EXPECT_TRUE(h.engine->setMediaToAutoSelect());
    EXPECT_FALSE(h.engine->setMediaToAutoSelect());
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"Set Media To Auto Select()", "Set Media To Auto Select()",
                                                     "ERROR setMediaToAutoSelect failed unkown exit status",
                                                     "termination reason: exit 1"}));
}

TEST(MediaMtu, NothingRunsWithoutASelectedService) {
    EngineHarness h;
    // The tool would succeed for any arguments, so the negative results can only come from the
    // absent service. Each method reports this in its own return type; setMtu() and
    // setMediaSpeed() give failure here, not the noResult they use for empty input.
    h.tools.install(kNetworkSetup, {}, {fixture("getmedia-10g.txt"), 0});
    EXPECT_FALSE(h.engine->setMediaToAutoSelect());
    EXPECT_EQ(h.engine->calculateMtuSetting(), std::nullopt);
    EXPECT_EQ(h.engine->setMtu("9000"), CommandOutcome::failure);
    EXPECT_EQ(h.engine->getValidMediaOptionsForSpeed("9000"), std::nullopt);
    EXPECT_EQ(h.engine->setMediaSpeed({"10GbaseT"}), CommandOutcome::failure);
    EXPECT_TRUE(h.tools.calls().empty());
}
