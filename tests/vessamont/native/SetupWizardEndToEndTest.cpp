// The wizard end to end on this process's own X display, driven by the XTest pointer and keys: the
// status item's entry shows the frame with the mode choice, the guided set-up's user-number step
// configures "Wi-Fi" through the real engine (fake networksetup and ping in the test system root,
// the elevation fixture installing the hosts entry there), and the home view comes back. Also a
// cancelled administrator prompt, and a typed address the step refuses. Screenshots land in
// build/screenshots/.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <gtkmm/window.h>

#include <chrono>

#include "Vessamont_Connect/native/FindServerViewController.h"
#include "Vessamont_Connect/native/SetupIpAddressViewController.h"
#include "Vessamont_Connect/native/SetupSelectionViewController.h"
#include "Vessamont_Connect/native/SetupUserIdViewController.h"
#include "Vessamont_Connect/native/TabViewController.h"
#include "support/XClient.h"
#include "vessamont/ColourExpectations.h"
#include "vessamont/WizardTestSupport.h"

using namespace std::chrono_literals;
using namespace vessamont;
using enginetest::EngineHarness;
using testsupport::GtkTestDisplay;
using testsupport::runMainUntil;
using testsupport::runMainUntilIdle;
using wizardtest::WizardTest;

namespace {

// The fixture writes this text before each test. The cancelled-prompt test compares the whole file
// with it, so a single added or lost character shows.
const std::string kStockHosts = "##\n# Host Database\n#\n127.0.0.1\tlocalhost\n255.255.255.255\tbroadcasthost\n";
const std::string kReply = "2 packets transmitted, 1 packets received, 50.0% packet loss\n";

} // namespace

class SetupWizardEndToEndTest : public WizardTest {
protected:
    // The base class may skip the test. A skip there returns only from the base's own SetUp, so
    // this one asks IsSkipped() itself before it connects a pointer to the display. A failed
    // connection is fatal here, and gtest then leaves the test body out.
    void SetUp() override {
        WizardTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        pointer = std::make_unique<testsupport::XClient>(GtkTestDisplay::name());
        ASSERT_TRUE(pointer->connected());
        pointer->moveTo(1270, 790); // away from where the popover opens
        EngineHarness::write(EngineHarness::etc("hosts"), kStockHosts);
        harness.engine->setAvailableNetworkServices(
            {EngineHarness::service("Ethernet", "Manual", "10.0.1.7", "255.255.255.0", "en0"),
             EngineHarness::service("Wi-Fi", "DHCP", "", "", "en1")});
        // The -setmanual entry spells out the address the first test expects for user number 7.
        // Change that number in the test and this entry has to change with it.
        harness.tools.install("/usr/sbin/networksetup",
                              {{{"-getinfo", "Ethernet"}, {{wizardtest::getinfo("10.0.1.7")}}},
                               {{"-getinfo", "Wi-Fi"}, {{wizardtest::getinfo("")}}},
                               {{"-setmanual", "Wi-Fi", "172.27.7.25", "255.255.255.0"}, {{"", 0}}},
                               {{"-renamenetworkservice", "Wi-Fi", "Vessamont"}, {{"", 0}}}},
                              {"", 1});
    }

    // The middle of the widget on the screen.
    testsupport::XPoint centre(Gtk::Widget& widget) { return GtkTestDisplay::screenCentre(widget); }
    // An ASSERT in a helper returns only from that helper: a widget that never gets mapped records
    // a failure and no click is sent, but the calling test goes on.
    void click(Gtk::Widget& widget) {
        // Where a widget just shown lies is known once it has been laid out and drawn.
        ASSERT_TRUE(runMainUntil([&] { return widget.get_mapped(); }));
        draw();
        const auto point = centre(widget);
        pointer->click(point.x, point.y);
        // The press and release reach GTK as X events, so the handler runs only while the main
        // loop does. A click has no common outcome to wait for, hence a fixed time.
        testsupport::runMainFor(150ms);
    }
    void draw() { ASSERT_TRUE(GtkTestDisplay::waitForDraw(popoverWindow->window())); }

    // The wizard as the status item's "Set Up Connection…" shows it.
    std::shared_ptr<SetupViewController> openWizard() {
        // Showing the home view first is its first appearance; the return at the end of a set-up
        // is then the second, which the first test counts.
        showInPopover(home);
        int shows = 0;
        SetupViewController::presentInPopover([&] {
            ++shows;
            popoverWindow->show(std::nullopt);
        });
        // The show callback comes once the main loop has run, so the popover's content is read
        // only after it. EXPECT is used because ASSERT cannot stand in a function that returns a
        // value; callers check the result for null.
        EXPECT_TRUE(runMainUntil([&] { return shows == 1; }));
        auto frame = std::dynamic_pointer_cast<SetupViewController>(popoverWindow->contentViewController());
        EXPECT_TRUE(frame != nullptr);
        if (frame) {
            // Keys sent through XTest go to whichever window has the focus, so typing works only
            // once the popover is the active one.
            EXPECT_TRUE(runMainUntil([&] { return popoverWindow->window().is_active(); }));
            draw();
        }
        return frame;
    }

    // Gives the User Number step, or null with a failure recorded. The embedded controller is
    // fetched again after the click, because Guided Setup swaps the content inside the same frame.
    std::shared_ptr<SetupUserIdViewController> guidedUserNumberStep(SetupViewController& frame) {
        auto selection = std::dynamic_pointer_cast<SetupSelectionViewController>(frame.embeddedController());
        if (!selection) {
            ADD_FAILURE() << "the frame does not show the mode choice";
            return nullptr;
        }
        click(*selection->GuidedSetup());
        auto tabs = std::dynamic_pointer_cast<TabViewController>(frame.embeddedController());
        if (!tabs) {
            ADD_FAILURE() << "Guided Setup showed no tabs";
            return nullptr;
        }
        EXPECT_EQ(tabs->selectedTabViewItemIndex(), 1) << "the tabs open on User Number";
        return std::dynamic_pointer_cast<SetupUserIdViewController>(tabs->children().at(1));
    }

    // Chooses "Wi-Fi", types the number over the field's text and clicks Find.
    void enterUserNumber(SetupUserIdViewController& step, unsigned long digitKey) {
        auto& table = *step.networkServicesTableView();
        click(*table.get_row_at_index(1));
        EXPECT_EQ(step.selectedNetworkService()->serviceName(), "Wi-Fi");
        // The field starts with "0", which is why the text is selected before the digit is typed:
        // otherwise the 0 would stay beside the 7.
        EXPECT_EQ(step.userIdTextField()->get_text(), "0");
        click(*step.userIdTextField());
        pointer->typeKey(XK_a, true);
        pointer->typeKey(digitKey);
        testsupport::runMainFor(150ms);
        draw();
        GtkTestDisplay::saveScreenshot(popoverWindow->window(), "wizard-user-number");
        click(*step.findServerButton());
    }

    std::unique_ptr<testsupport::XClient> pointer;
};

TEST_F(SetupWizardEndToEndTest, GuidedUserNumberSetUpConfiguresTheLinkAndReturnsHome) {
    auto frame = openWizard();
    ASSERT_NE(frame, nullptr);
    auto selection = std::dynamic_pointer_cast<SetupSelectionViewController>(frame->embeddedController());
    ASSERT_NE(selection, nullptr);
    GtkTestDisplay::saveScreenshot(popoverWindow->window(), "wizard-mode-choice");
    EXPECT_COLOR(GtkTestDisplay::screenPixel(frame->view(), 5, 300), VessaMontColors::gray09());
    KivoButtonNoBorder& automatic = *selection->autoSetup();
    EXPECT_TRUE(automatic.has_focus()) << "automatic set-up is the initial choice";
    // Reads the middle of the widget's topmost pixel row, where a border would be drawn. The face
    // colour there means no border, the accent blue means there is one.
    const auto topEdge = [](Gtk::Widget& w) { return GtkTestDisplay::screenPixel(w, w.get_allocated_width() / 2, 0); };
    EXPECT_COLOR(topEdge(automatic), VessaMontColors::gray22()) << "a panel-grey face, no border until hovered";
    const auto point = centre(automatic);
    pointer->moveTo(point.x, point.y);
    // The hover state arrives with an X event and the new border with a later draw. Both are
    // waited for, or the pixel below could still have the old colour.
    ASSERT_TRUE(runMainUntil([&] { return automatic.drawBorder(); }));
    draw();
    GtkTestDisplay::saveScreenshot(popoverWindow->window(), "wizard-mode-choice-hover");
    EXPECT_COLOR(topEdge(automatic), VessaMontColors::accentBlue());

    auto step = guidedUserNumberStep(*frame);
    ASSERT_NE(step, nullptr);
    // Has to be in place before Find is clicked, since the run ends with a ping.
    harness.tools.install("/sbin/ping", {}, {kReply, 0, "1"});
    enterUserNumber(*step, XK_7);

    auto screen = std::dynamic_pointer_cast<FindServerViewController>(popoverWindow->contentViewController());
    ASSERT_NE(screen, nullptr) << "find did not lead to the run screen";
    // The run screen must know it was reached by the manual path; only the automatic choice sets
    // this flag.
    EXPECT_FALSE(screen->findAutomattically());
    EXPECT_EQ(holdCount(), 1);
    ASSERT_TRUE(runMainUntil([&] { return screen->messageTextField()->get_text() == "Finding your Vessamont"; }, 20s));
    draw();
    GtkTestDisplay::saveScreenshot(popoverWindow->window(), "wizard-run-screen");
    // Nothing is clicked from here on: the run screen itself leads back to the home view when the
    // run is over. The hold counted above must be released by then.
    ASSERT_TRUE(runMainUntil([&] { return popoverWindow->contentViewController() == home; }, 30s));
    EXPECT_EQ(home->appearances, 2);
    EXPECT_EQ(holdCount(), 0);

    EXPECT_EQ(harness.engine->dbxType(), "userId");
    EXPECT_EQ(harness.engine->userNumber(), 7);
    EXPECT_TRUE(harness.engine->serverFound());
    const auto calls = harness.tools.calls();
    const auto setmanual = testsupport::FakeToolbox::Call{
        "/usr/sbin/networksetup", {"-setmanual", "Wi-Fi", "172.27.7.25", "255.255.255.0"}};
    // The call may stand anywhere in the list, as other networksetup calls surround it. Only the
    // ping has a fixed place, the last.
    EXPECT_NE(std::find(calls.begin(), calls.end(), setmanual), calls.end());
    EXPECT_EQ(calls.back().tool, "/sbin/ping");
    EXPECT_NE(EngineHarness::read(EngineHarness::etc("hosts")).find("172.27.7.250\tvessamont"), std::string::npos)
        << EngineHarness::read(EngineHarness::etc("hosts"));
}

TEST_F(SetupWizardEndToEndTest, ACancelledPromptStillReturnsHomeWithTheServerNotFound) {
    auto frame = openWizard();
    ASSERT_NE(frame, nullptr);
    auto step = guidedUserNumberStep(*frame);
    ASSERT_NE(step, nullptr);
    harness.tools.install("/sbin/ping", {}, {"", 2});
    // Set to true beforehand so that the false expected at the end can only come from the run
    // having cleared it.
    harness.engine->setServerFound(true);
    EngineHarness::cancelAdminPrompt(true);
    enterUserNumber(*step, XK_7);
    ASSERT_TRUE(runMainUntil([&] { return popoverWindow->contentViewController() == home; }, 30s));
    // The switch is set on the harness class, not on this test's own engine, so it is put back
    // before the results are checked.
    EngineHarness::cancelAdminPrompt(false);
    EXPECT_FALSE(harness.engine->serverFound());
    EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), kStockHosts);
    EXPECT_EQ(holdCount(), 0);
}

TEST_F(SetupWizardEndToEndTest, ATypedAddressOutOfRangeShowsTheErrorOnTheStatusLineAndRunsNoTool) {
    auto frame = openWizard();
    ASSERT_NE(frame, nullptr);
    auto selection = std::dynamic_pointer_cast<SetupSelectionViewController>(frame->embeddedController());
    ASSERT_NE(selection, nullptr);
    click(*selection->GuidedSetup());
    auto tabs = std::dynamic_pointer_cast<TabViewController>(frame->embeddedController());
    ASSERT_NE(tabs, nullptr);
    tabs->setSelectedTabViewItemIndex(0);
    auto step = std::dynamic_pointer_cast<SetupIpAddressViewController>(tabs->children().at(0));
    ASSERT_NE(step, nullptr);
    runMainUntilIdle();
    EXPECT_EQ(step->ipaddressTextField()->get_text(), "10.0.1.7");
    // Loading the steps may already have run tools. Emptying the record here makes the check at
    // the end cover Find alone.
    harness.tools.clearCalls();
    // Well formed but for the last part: 300 is above 255, the most one part of an IPv4 address
    // can hold.
    step->ipaddressTextField()->set_text("192.168.2.300");
    click(*step->findServerButton());
    runMainUntilIdle();
    draw();
    GtkTestDisplay::saveScreenshot(popoverWindow->window(), "wizard-typed-address-error");
    Gtk::Label& line = *frame->statusLabel();
    EXPECT_TRUE(line.get_visible());
    EXPECT_EQ(line.get_text(), "Error the entered ip address in invalid");
    // The refused text stays in the field for the user to correct, and the frame stays in the
    // popover.
    EXPECT_EQ(step->ipaddressTextField()->get_text(), "192.168.2.300");
    EXPECT_EQ(popoverWindow->contentViewController(), frame);
    EXPECT_TRUE(harness.tools.calls().empty());
    // The line's text is drawn: some pixel of it is near the text grey, on the deep background.
    bool textSeen = false;
    bool backgroundSeen = false;
    // Walks the pixel row at half the label's height. One match of each kind is enough. The text
    // gets the wide tolerance of 40 because smoothed glyph edges blend into the background and a
    // thin stroke may never reach the full grey.
    for (int x = 0; x < line.get_allocated_width(); ++x) {
        const auto pixel = GtkTestDisplay::screenPixel(line, x, line.get_allocated_height() / 2);
        textSeen = textSeen || testsupport::near(pixel, testsupport::expected(VessaMontColors::gray85()), 40);
        backgroundSeen = backgroundSeen || testsupport::near(pixel, testsupport::expected(VessaMontColors::gray09()));
    }
    EXPECT_TRUE(textSeen);
    EXPECT_TRUE(backgroundSeen);
}
