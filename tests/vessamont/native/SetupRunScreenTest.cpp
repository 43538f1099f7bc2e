// The run screen (automatic and manual runs, progress texts, the outside-click hold, the home view
// put back), the help and error sheets, and the legacy start screen with its automount run.
#include <gtest/gtest.h>

#include <gtkmm/window.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "KivoClientKit/Volume.h"
#include "Vessamont_Connect/native/ConfigureServerViewController.h"
#include "Vessamont_Connect/native/ErrorSheetViewController.h"
#include "Vessamont_Connect/native/FindServerViewController.h"
#include "Vessamont_Connect/native/NetworkPreferencesHelpViewController.h"
#include "Vessamont_Connect/native/SetupIpAddressViewController.h"
#include "Vessamont_Connect/native/StartUpViewController.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"
#include "support/AlertDismisser.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"
#include "vessamont/ColourExpectations.h"
#include "vessamont/WizardTestSupport.h"

using namespace std::chrono_literals;
using namespace vessamont;
using enginetest::EngineHarness;
using testsupport::runMainUntil;
using testsupport::runMainUntilIdle;
using testsupport::TestEnvironment;
using wizardtest::WizardTest;

namespace {

platform::Storyboard& board() { return MainStoryboard::storyboard(); }

// Sets the flag before the caller shows the screen, because the run starts when the screen appears
// and has to know by then which path to take.
std::shared_ptr<FindServerViewController> runScreen(bool automatic) {
    auto screen = board().instantiateController<FindServerViewController>("FindServerViewController");
    screen->setFindAutomattically(automatic);
    return screen;
}

// Posts the way the engine does, with two kinds of nothing kept apart: an empty string travels
// under the progress key, while nullopt posts a user info that lacks the key altogether.
void postProgress(platform::NotificationCenter& center, std::optional<std::string> text) {
    platform::UserInfo info;
    if (text) {
        info[kivo::kUserInfoConfigurationProgress] = *text;
    }
    center.post(kivo::kNotificationConfigurationProgress, nullptr, info);
}

} // namespace

// Adds only what a manual run needs on top of WizardTest, which supplies the harness, the popover,
// the home view and the counters. Tests of the automatic path or of a loaded but unshown screen
// skip prepareManualRun.
class SetupRunScreenTest : public WizardTest {
protected:
    // A user-number run on "Wi-Fi" whose server answers the first ping after a second.
    void prepareManualRun(const std::string& pingDelay = "1") {
        // The wanted run is described in the engine rather than in the screen: service, mode and
        // number have to be stored before the screen appears. With number 7 the run ends up asking
        // for the address 172.27.7.25.
        auto wifi = EngineHarness::service("Wi-Fi", "DHCP", "", "", "en1");
        harness.engine->setAvailableNetworkServices({wifi});
        harness.engine->setSelectedNetworkService(wifi);
        harness.engine->setDbxType("userId");
        harness.engine->setUserNumber(7);
        EngineHarness::write(EngineHarness::etc("hosts"), "127.0.0.1\tlocalhost\n");
        harness.tools.install("/usr/sbin/networksetup", {}, {"", 0});
        // The fake ping takes pingDelay seconds and then exits with 0. That delay is the window in
        // which a test can look at the screen, or replace it, while the run is still busy.
        harness.tools.install("/sbin/ping", {},
                              {"2 packets transmitted, 1 packets received, 50.0% packet loss\n", 0, pingDelay});
    }
    std::string message(FindServerViewController& screen) { return screen.messageTextField()->get_text(); }
};

TEST_F(SetupRunScreenTest, TheAutomaticPathLogsItsLineRunsNoToolAndPutsTheHomeViewBack) {
    harness.tools.install("/usr/sbin/networksetup", {}, {"", 0});
    auto screen = runScreen(true);
    // A weak reference lets the end of the test prove that neither the popover nor the finished
    // run keeps the screen alive.
    std::weak_ptr<FindServerViewController> weak = screen;
    // Capturing starts before the screen is shown because the run prints its line as soon as it
    // begins, and stops only after home is back, so the whole run falls inside the capture.
    testing::internal::CaptureStdout();
    showInPopover(screen);
    EXPECT_EQ(holdsTaken.load(), 1);
    // With the test's own reference gone, the run has to finish with whatever the popover still
    // holds. This is also what makes the expiry check at the end meaningful.
    screen.reset();
    ASSERT_TRUE(runMainUntil([&] { return popoverWindow->contentViewController() == home; }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n\n\n\n\n\n********** AUTO SETUP **********\n\n\n\n\n\n"), std::string::npos) << out;
    const auto log = harness.takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Running auto setup"), log.end());
    EXPECT_TRUE(harness.tools.calls().empty());
    EXPECT_EQ(home->appearances, 1) << "the home view was told it appeared";
    EXPECT_EQ(holdCount(), 0);
    // Work still queued on the main loop may hold the screen for a moment, so the loop is drained
    // before the expiry check.
    runMainUntilIdle();
    EXPECT_TRUE(weak.expired());
}

TEST_F(SetupRunScreenTest, AManualRunHoldsThePopoverShowsProgressWhileItBlocksAndStartsOnce) {
    prepareManualRun();
    auto screen = runScreen(false);
    showInPopover(screen);
    EXPECT_EQ(message(*screen), "Configuring your connection");
    EXPECT_EQ(holdCount(), 1);
    // The engine's progress reaches the screen while its ping blocks the run's queue.
    ASSERT_TRUE(runMainUntil([&] { return message(*screen) == "Finding your Vessamont"; }, 20s));
    EXPECT_EQ(popoverWindow->contentViewController(), screen);
    EXPECT_EQ(holdCount(), 1);
    // Reopening the popover shows the screen again: no second run.
    popoverWindow->performClose();
    popoverWindow->show(std::nullopt);
    // Appearance is also signalled directly, so the check doesn't depend on the popover alone.
    // holdsTaken counts every hold ever taken, unlike holdCount, which falls again on release; a
    // second run would therefore leave it at 2.
    screen->viewDidAppear();
    EXPECT_EQ(holdsTaken.load(), 1);

    ASSERT_TRUE(runMainUntil([&] { return popoverWindow->contentViewController() == home; }, 30s));
    // The popover has moved on to the home view, but the test still owns the screen, so its last
    // text can be read.
    EXPECT_EQ(message(*screen), "Loading Vessamont data");
    EXPECT_EQ(holdCount(), 0);
    EXPECT_EQ(home->appearances, 1);
    EXPECT_TRUE(harness.engine->serverFound());
    const auto calls = harness.tools.calls("/usr/sbin/networksetup");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().arguments,
              (std::vector<std::string>{"-setmanual", "Wi-Fi", "172.27.7.25", harness.engine->clientNetMask()}));
}

TEST_F(SetupRunScreenTest, EmptyOrMissingProgressChangesNothingAndALateTextForAGoneScreenDoesNothing) {
    auto screen = runScreen(false);
    // Loading the view without showing it starts no run, so the only progress texts are the ones
    // this test posts.
    screen->view();
    postProgress(*harness.center, std::string());
    postProgress(*harness.center, std::nullopt);
    runMainUntilIdle();
    EXPECT_EQ(message(*screen), "Configuring your connection");
    // A real text after the two blank ones proves that the screen was listening all along, so the
    // unchanged message above means they were ignored, not lost.
    postProgress(*harness.center, std::string("Waiting for DHCP to configure"));
    runMainUntilIdle();
    EXPECT_EQ(message(*screen), "Waiting for DHCP to configure");

    auto other = runScreen(false);
    other->view();
    // The post comes from another thread, as in a real run. Joining before the screen is dropped
    // fixes the order: the text is posted while both screens live, and its delivery still waits
    // for the main loop, which hasn't turned since.
    std::thread worker([&] { postProgress(*harness.center, std::string("late")); });
    worker.join();
    std::weak_ptr<FindServerViewController> gone = screen;
    screen.reset();
    // Expiry at this point also shows that the waiting delivery holds no owning reference to the
    // screen.
    ASSERT_TRUE(gone.expired());
    runMainUntilIdle(); // AddressSanitizer would see the freed screen's field here
    // The second screen got the same text, so the delivery did take place and merely passed over
    // the screen that was gone.
    EXPECT_EQ(message(*other), "late");
}

TEST_F(SetupRunScreenTest, AScreenReplacedMidRunStillReleasesTheHoldAndLeavesThePopoverAlone) {
    // Two seconds of ping leave enough time to replace and drop the screen before the run ends.
    prepareManualRun("2");
    auto screen = runScreen(false);
    showInPopover(screen);
    ASSERT_EQ(holdCount(), 1);
    auto elsewhere = std::make_shared<wizardtest::HomeStandIn>();
    popoverWindow->setContentViewController(elsewhere);
    std::weak_ptr<FindServerViewController> gone = screen;
    screen.reset();
    runMainUntilIdle();
    // The run is still going here, yet the screen is gone: a run must not own its screen, and must
    // be able to give back its hold without it.
    EXPECT_TRUE(gone.expired());
    ASSERT_TRUE(runMainUntil([&] { return holdCount() == 0; }, 30s)) << "the run ended with its hold taken";
    // At its end the run puts the home view back only if the popover still shows its screen. Here
    // another view has taken the place, so it stays, and the home view is never told that it
    // appeared.
    EXPECT_EQ(popoverWindow->contentViewController(), elsewhere);
    EXPECT_EQ(home->appearances, 0);
}

TEST_F(SetupRunScreenTest, TheNetworkHelpOpensTheSettingsOrSaysItCouldNot) {
    auto help = board().instantiateController<NetworkPreferencesHelpViewController>(
        "NetworkPreferencesHelpViewController");
    showInPopover(help);
    help->openButton()->clicked();
    EXPECT_EQ(networkSettingsOpened, 1);
    EXPECT_TRUE(alerts.empty());
    networkSettingsStart = false;
    help->openButton()->clicked();
    EXPECT_EQ(networkSettingsOpened, 2);
    EXPECT_EQ(alerts, (std::vector<std::string>{"The network settings could not be opened."}));
    EXPECT_EQ(popoverWindow->contentViewController(), help);
}

TEST_F(SetupRunScreenTest, TheNetworkHelpStartsTheDesktopsSettingsProgramOnceOrShowsOneAlert) {
    const std::string record = TestEnvironment::root() + "/settings-started";
    // Each start of the script appends one line with its arguments to the record. One start leaves
    // "network\n", two would leave "network\nnetwork\n", so the file's content tells both how
    // often and with what the program was started.
    const std::string program = TestEnvironment::writeFile(
        TestEnvironment::root() + "/network-settings", "#!/bin/sh\necho \"$@\" >> '" + record + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    auto environment = SetupEnvironment::current();
    const auto system = SetupEnvironment::system();
    environment.openNetworkPreferences = system.openNetworkPreferences;
    environment.showAlert = system.showAlert;
    SetupEnvironment::install(environment);
    auto help = board().instantiateController<NetworkPreferencesHelpViewController>(
        "NetworkPreferencesHelpViewController");
    showInPopover(help);
    {
        // The variable carries a program followed by an argument. The script must receive
        // "network" as that argument, which shows that the value is split and not taken as one
        // path.
        testsupport::ScopedEnvironmentVariable settings("VESSAMONT_NETWORK_SETTINGS", program + " network");
        testsupport::AlertDismisser dismisser;
        help->openButton()->clicked();
        ASSERT_TRUE(runMainUntil([&] { return TestEnvironment::readFile(record) == "network\n"; }));
        // The record already matched at the first write. The extra wait gives a mistaken second
        // start time to add its line before the file is compared again.
        testsupport::runMainFor(300ms);
        EXPECT_EQ(TestEnvironment::readFile(record), "network\n") << "started once";
        EXPECT_TRUE(dismisser.seen().empty());
    }
    {
        testsupport::ScopedEnvironmentVariable settings("VESSAMONT_NETWORK_SETTINGS",
                                                        TestEnvironment::root() + "/no-such-program");
        testsupport::AlertDismisser dismisser;
        help->openButton()->clicked();
        // No main loop turn is needed before this check: the alert has been shown and dismissed by
        // the time clicked() returns.
        ASSERT_EQ(dismisser.seen().size(), 1u);
        EXPECT_EQ(dismisser.seen()[0].messageText, "The network settings could not be opened.");
        // Under it: the program tried, and how to get one.
        const std::string& detail = dismisser.seen()[0].informativeText;
        EXPECT_NE(detail.find(TestEnvironment::root() + "/no-such-program"), std::string::npos) << detail;
        EXPECT_NE(detail.find("VESSAMONT_NETWORK_SETTINGS"), std::string::npos) << detail;
        EXPECT_EQ(popoverWindow->contentViewController(), help) << "the pane stays";
    }
}

TEST_F(SetupRunScreenTest, TheErrorSheetShowsItsTextOrGeneralErrorAndDismissingLeavesThePresenter) {
    useServicesAB();
    auto step = board().instantiateController<SetupIpAddressViewController>("SetupIpAddressViewController");
    showInPopover(step);
    // The empty text comes first and must turn into "General Error"; the second is shown word for
    // word. Both go through the same presenter, so the second pass also shows that a closed sheet
    // leaves it able to present another.
    for (const std::string text : {"", "The server did not answer"}) {
        auto sheet = board().instantiateController<ErrorSheetViewController>("ErrorSheetViewController");
        sheet->setErrorMessageText(text);
        step->presentAsSheet(sheet);
        ASSERT_NE(sheet->sheetWindow(), nullptr);
        EXPECT_EQ(sheet->errorMessage()->get_text(), text.empty() ? "General Error" : text);
        ASSERT_TRUE(testsupport::GtkTestDisplay::showAndWaitForDraw(*sheet->sheetWindow()));
        testsupport::GtkTestDisplay::saveScreenshot(*sheet->sheetWindow(),
                                                    text.empty() ? "wizard-error-sheet-general" : "wizard-error-sheet");
        sheet->closeButton()->clicked();
        // Closing has to undo both links that presenting made, the one to the presenter and the
        // sheet's window, while the popover's content stays the step throughout.
        EXPECT_EQ(sheet->presentingViewController(), nullptr);
        EXPECT_EQ(sheet->sheetWindow(), nullptr);
        EXPECT_EQ(popoverWindow->contentViewController(), step);
    }
    // A text given between loading and appearing is the one shown.
    auto late = board().instantiateController<ErrorSheetViewController>("ErrorSheetViewController");
    // Loading the view fills the label while no text has been given. The later text reaches it
    // only if the sheet reads its text again when it appears.
    late->view();
    late->setErrorMessageText("given late");
    step->presentAsSheet(late);
    ASSERT_TRUE(runMainUntil([&] { return late->errorMessage()->get_text() == "given late"; }));
    late->dismiss();
}

// Every sheet lies inside the dark theme: its fill reaches the window's edges, its text keeps a
// margin and is never cut (the text's layout fits its label), and Close stands clear of the edges.
TEST_F(SetupRunScreenTest, HelpAndErrorSheetsFitTheirWholeTextAndCloseInsideTheDarkTheme) {
    useServicesAB();
    auto step = board().instantiateController<SetupIpAddressViewController>("SetupIpAddressViewController");
    showInPopover(step);
    const std::vector<std::string> scenes = {"NetworkPreferencesHelpViewController", "ConfigureServerViewController",
                                             "ErrorSheetViewController"};
    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        auto sheet = board().instantiateController<SetupHelpSheet>(scene);
        // The three scenes share the SetupHelpSheet base, but only the error sheet takes its text
        // from outside. For the others the cast gives null and their own text is measured. The
        // message is long so that it has to wrap.
        if (auto error = std::dynamic_pointer_cast<ErrorSheetViewController>(sheet)) {
            error->setErrorMessageText("The server did not answer at 172.27.250.1 on the network connection "
                                       "Ethernet: check the cable that leads to your server, then try again.");
        }
        step->presentAsSheet(sheet);
        Gtk::Window* window = sheet->sheetWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(testsupport::GtkTestDisplay::showAndWaitForDraw(*window));
        testsupport::GtkTestDisplay::saveScreenshot(*window, "sheet-" + scene);
        const int width = window->get_allocated_width();
        const int height = window->get_allocated_height();

        Gtk::Label& text = *sheet->textLabel();
        int x = 0;
        int y = 0;
        // Gives the label's top left corner in window coordinates, the system in which the margins
        // are measured. The call fails if the two widgets have no common toplevel, and x and y
        // would then mean nothing.
        ASSERT_TRUE(text.translate_coordinates(*window, 0, 0, x, y));
        EXPECT_GE(x, 12) << "the text touches the left edge";
        EXPECT_LE(x + text.get_allocated_width(), width - 12) << "the text reaches the right edge";
        int textWidth = 0;
        int textHeight = 0;
        // The layout's size is what the text needs, the allocation is what the label was given.
        // Text is cut as soon as the first exceeds the second in either direction.
        text.get_layout()->get_pixel_size(textWidth, textHeight);
        EXPECT_LE(textWidth, text.get_allocated_width()) << "the text is cut at the right";
        EXPECT_LE(textHeight, text.get_allocated_height()) << "the text is cut at the bottom";

        Gtk::Widget& close = *sheet->closeButton();
        ASSERT_TRUE(close.translate_coordinates(*window, 0, 0, x, y));
        // x and y now belong to the button. The gap is what remains beyond its far side: in a
        // window 400 wide, a button at x 300 that is 80 wide leaves 400 - 380 = 20, which passes.
        EXPECT_GE(width - (x + close.get_allocated_width()), 12) << "Close is flush with the right edge";
        EXPECT_GE(height - (y + close.get_allocated_height()), 12) << "Close is flush with the bottom edge";

        // No light frame: the corners and the edges' middles are the deep grey.
        Gtk::Widget& view = *window->get_child();
        // The points lie one pixel in from the border: columns run from 0 to width - 1, so width -
        // 2 mirrors 1. Together they touch all four edges.
        for (const auto& [px, py] : std::vector<std::pair<int, int>>{
                 {1, 1}, {width - 2, height - 2}, {1, height / 2}, {width / 2, 1}}) {
            EXPECT_COLOR(testsupport::GtkTestDisplay::screenPixel(view, px, py), VessaMontColors::gray09())
                << "at " << px << "," << py;
        }
        sheet->closeButton()->clicked();
        EXPECT_EQ(sheet->sheetWindow(), nullptr);
    }
}

TEST_F(SetupRunScreenTest, TheStartScreenShowsItsTextAndGoesHomeAtOnce) {
    harness.tools.install("/sbin/ping", {}, {"", 0});
    auto screen = StartUpViewController::instantiate();
    std::vector<std::string> texts;
    // The view is loaded before it is shown so that the label exists and the handler below is
    // connected before the screen appears.
    screen->view();
    // Listening to the label's property catches each change, including a text replaced before the
    // test could look.
    screen->startUpText()->property_label().signal_changed().connect(
        [&] { texts.push_back(screen->startUpText()->get_text()); });
    showInPopover(screen);
    EXPECT_EQ(texts, (std::vector<std::string>{"Looking for your Vessamont"}));
    EXPECT_EQ(popoverWindow->contentViewController(), home);
    // Merely showing this screen looks for nothing: no ping runs and no shares are listed,
    // although a fake ping is ready. That work belongs to startAutomount.
    EXPECT_TRUE(harness.tools.calls().empty());
    EXPECT_EQ(shareListings.load(), 0);
}

TEST_F(SetupRunScreenTest, TheStartScreensAutomountRunTellsItsStepsOnceAndAlwaysGoesHome) {
    auto share = [](bool automount, bool mounted) {
        auto volume = std::make_shared<kivo::Volume>();
        volume->setIsAutoMountEnabled(automount);
        volume->setIsMounted(mounted);
        return volume;
    };
    // One row of the table below. shares tells an engine without a list (nullopt) from one with an
    // empty list, runs is how often startAutomount is called on the same screen, and listings and
    // holds are totals over all those runs.
    struct Case {
        std::string name;
        int pingStatus;
        std::optional<std::vector<std::shared_ptr<kivo::Volume>>> shares;
        int runs;
        std::vector<std::string> texts;
        int listings;
        int holds;
    };
    // The cases differ in how far a run gets. An unreachable server stops it before its first
    // text; no list stops it before the hold; an empty list takes the hold but mounts nothing. A
    // second run on the same screen lists the shares again, so listings is 2, but takes no further
    // hold.
    const std::vector<Case> cases{
        {"one share to mount", 0,
         std::vector{share(true, true), share(true, false), share(false, false)}, 1,
         {"Vessamont found loading shares", "Checking for automount shares", "Automounting shares"}, 1, 1},
        {"a second run makes no pass", 0, std::vector{share(true, false)}, 2,
         {"Vessamont found loading shares", "Checking for automount shares", "Automounting shares",
          "Vessamont found loading shares"},
         2, 1},
        {"an empty list still holds the popover", 0, std::vector<std::shared_ptr<kivo::Volume>>{}, 1,
         {"Vessamont found loading shares", "Checking for automount shares"}, 1, 1},
        {"no list: no hold", 0, std::nullopt, 1, {"Vessamont found loading shares", "Checking for automount shares"}, 1, 0},
        {"server not reachable", 2, std::vector{share(true, false)}, 1, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output reports one packet received in every case, even where the exit status is 2.
        // The case expecting an unreachable server therefore shows that the status decides, not
        // the text.
        harness.tools.install("/sbin/ping", {},
                              {"2 packets transmitted, 1 packets received, 50.0% packet loss\n", c.pingStatus});
        harness.engine->setAllShares(c.shares);
        // The counters outlive a case, so they start from zero each time and the totals below
        // belong to one case alone.
        shareListings = 0;
        holdsTaken = 0;
        auto screen = StartUpViewController::instantiate();
        std::vector<std::string> texts;
        screen->view();
        screen->startUpText()->property_label().signal_changed().connect(
            [&] { texts.push_back(screen->startUpText()->get_text()); });
        for (int run = 0; run < c.runs; ++run) {
            popoverWindow->performClose();
            popoverWindow->setContentViewController(screen); // hidden: its appearance does not go home
            screen->startAutomount();
            // Waiting for home in each round keeps the runs apart, and covers the unreachable
            // server too: that run shows no text but still has to end here.
            ASSERT_TRUE(runMainUntil([&] { return popoverWindow->contentViewController() == home; }));
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(shareListings.load(), c.listings);
        EXPECT_EQ(holdsTaken.load(), c.holds);
        EXPECT_EQ(holdCount(), 0);
        EXPECT_EQ(harness.engine->serverFound(), c.pingStatus == 0);
        // After a successful ping the flag must be off again; with a failed one the expression is
        // false whatever the flag holds, so that case is left open.
        EXPECT_FALSE(screen->startUpWithAutomount() && c.pingStatus == 0);
    }
}

TEST_F(SetupRunScreenTest, TheApplicationsStartScreenListsTheServersSharesWhenItFindsTheServer) {
    harness.tools.install("/sbin/ping", {}, {"2 packets transmitted, 1 packets received, 50.0% packet loss\n", 0});
    // Both listing tools exit with 1, so no shares come back. The test needs only the attempt,
    // which the toolbox records whatever the outcome.
    harness.tools.install("/usr/bin/smbutil", {}, {"", 1});
    harness.tools.install("/usr/bin/showmount", {}, {"", 1});
    SetupEnvironment::install(SetupEnvironment::system());
    auto screen = StartUpViewController::instantiate();
    screen->view();
    screen->startAutomount();
    // The screen was never put into the popover, so there is no return to home to wait for; the
    // text that follows the listing marks the progress instead.
    ASSERT_TRUE(runMainUntil([&] { return screen->startUpText()->get_text() == "Checking for automount shares"; }));
    testsupport::runMainFor(200ms); // the run's last step: the segue, which finds no window here
    // A call is compared as a whole, so the program and each argument in this order must match.
    const auto listing = testsupport::FakeToolbox::Call{"/usr/bin/smbutil", {"view", "-g", "//@smbshare"}};
    const auto calls = harness.tools.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), listing), calls.end()) << "the shares were not listed";
}
