// The set-up wizard's frame: its status line, the segues and their preparation, the storyboard
// contract of the wizard's scenes, the steps made alone in a frame of their own, and the status
// item's "Set Up Connection…".
#include <gtest/gtest.h>

#include <gtkmm/notebook.h>

#include <thread>

#include "Platform/desktop/Storyboard.h"
#include "Platform/desktop/StoryboardSegue.h"
#include "Vessamont_Connect/native/ConfigureServerViewController.h"
#include "Vessamont_Connect/native/ErrorSheetViewController.h"
#include "Vessamont_Connect/native/FindServerViewController.h"
#include "Vessamont_Connect/native/NetworkPreferencesHelpViewController.h"
#include "Vessamont_Connect/native/ReplaceSegue.h"
#include "Vessamont_Connect/native/SetupDHCPViewController.h"
#include "Vessamont_Connect/native/SetupIpAddressViewController.h"
#include "Vessamont_Connect/native/SetupSelectionViewController.h"
#include "Vessamont_Connect/native/SetupUserIdViewController.h"
#include "Vessamont_Connect/native/StartUpViewController.h"
#include "Vessamont_Connect/native/TabViewController.h"
#include "Vessamont_Connect/shell/HomeViewController.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"
#include "support/GtkTestDisplay.h"
#include "vessamont/ColourExpectations.h"
#include "vessamont/WizardTestSupport.h"

using namespace vessamont;
using testsupport::runMainUntil;
using testsupport::runMainUntilIdle;
using wizardtest::WizardTest;

namespace {

platform::Storyboard& board() { return MainStoryboard::storyboard(); }

// Asking for the view is what loads it. The result is dropped here, but the label, the buttons and
// the embedded mode choice the tests use depend on that call.
std::shared_ptr<SetupViewController> loadedFrame() {
    auto frame = board().instantiateController<SetupViewController>("SetupViewController");
    frame->view();
    return frame;
}

// No text and an empty text are different posts: std::nullopt leaves the key out of the user info,
// which empties the line but keeps its visibility, while "" sends the key with an empty value,
// which also unhides the line.
void postStatus(platform::NotificationCenter& center, std::optional<std::string> text) {
    platform::UserInfo info;
    if (text) {
        info[kUserInfoSetupVcStatusLabel] = *text;
    }
    center.post(kNotificationUpdateSetupVcStatusLabel, nullptr, info);
}

} // namespace

using SetupFrameTest = WizardTest;

TEST_F(SetupFrameTest, TheStatusLineShowsTheLastPostedTextFromAnyThread) {
    auto frame = loadedFrame();
    Gtk::Label& line = *frame->statusLabel();
    EXPECT_FALSE(line.get_visible());
    EXPECT_EQ(line.get_text(), "");
    EXPECT_TRUE(std::dynamic_pointer_cast<SetupSelectionViewController>(frame->embeddedController()))
        << "a new frame shows the mode choice";

    // An empty text unhides the line and leaves it empty.
    postStatus(*harness.center, std::string());
    // A post is applied by the main loop, not inside the post call, so the loop has to run before
    // the label is read.
    runMainUntilIdle();
    EXPECT_TRUE(line.get_visible());
    EXPECT_EQ(line.get_text(), "");

    // Two posts in a row: the second text stays.
    postStatus(*harness.center, std::string("one"));
    postStatus(*harness.center, std::string("two"));
    runMainUntilIdle();
    EXPECT_EQ(line.get_text(), "two");

    // A post from a worker thread lands on the main thread.
    std::thread worker([&] { postStatus(*harness.center, std::string("from a worker")); });
    // After the join the post has certainly been made, yet the label can change only now that the
    // main thread runs its loop again; it was blocked in join until here.
    worker.join();
    EXPECT_TRUE(runMainUntil([&] { return line.get_text() == "from a worker"; }));

    // No user info: the text empties, the visibility stays.
    postStatus(*harness.center, std::nullopt);
    runMainUntilIdle();
    EXPECT_EQ(line.get_text(), "");
    EXPECT_TRUE(line.get_visible());
}

TEST_F(SetupFrameTest, APostWithoutTextWhileTheLineIsHiddenEmptiesItAndKeepsItHidden) {
    auto frame = loadedFrame();
    Gtk::Label& line = *frame->statusLabel();
    // Written straight to the label, so it is still hidden. The post must empty text that did not
    // come through a post, without showing the line.
    line.set_text("left over");
    postStatus(*harness.center, std::nullopt);
    runMainUntilIdle();
    EXPECT_EQ(line.get_text(), "");
    EXPECT_FALSE(line.get_visible());
}

TEST_F(SetupFrameTest, APostForAFrameThatIsGoneDoesNothing) {
    auto frame = loadedFrame();
    auto other = loadedFrame();
    std::weak_ptr<SetupViewController> gone = frame;
    // Queued while both frames exist, and the loop does not run before the first one goes.
    // Delivery therefore meets one frame that is gone and one that is alive.
    postStatus(*harness.center, std::string("queued before the frame went"));
    frame.reset();
    // Proves that the queued post keeps no owning reference to the frame; if it did, the frame
    // would outlive the reset and the case would not be tested.
    ASSERT_TRUE(gone.expired());
    runMainUntilIdle(); // AddressSanitizer would report a label of a freed frame here
    // The same post still reaches the other frame, so losing one receiver does not drop the
    // delivery for the rest.
    EXPECT_EQ(other->statusLabel()->get_text(), "queued before the frame went");
    postStatus(*harness.center, std::string("after"));
    runMainUntilIdle();
    EXPECT_EQ(other->statusLabel()->get_text(), "after");
}

TEST_F(SetupFrameTest, QuitTerminatesTheApplicationAndBackLeadsToTheModeChoiceThenHome) {
    auto frame = loadedFrame();
    showInPopover(frame);
    frame->quitButton()->clicked();
    // The test environment counts the request instead of ending the process, so the test can go on
    // with the same frame.
    EXPECT_EQ(terminations, 1);

    // Puts the frame one step past the mode choice. The first Back then changes only what is
    // embedded and the frame stays in the popover; the second, pressed on the mode choice itself,
    // replaces the frame with the home view.
    frame->embed(board().instantiateController<TabViewController>("TabViewController"));
    frame->backButton()->clicked();
    EXPECT_TRUE(std::dynamic_pointer_cast<SetupSelectionViewController>(frame->embeddedController()));
    EXPECT_EQ(popoverWindow->contentViewController(), frame);

    frame->backButton()->clicked();
    EXPECT_EQ(popoverWindow->contentViewController(), home);
    // One appearance, not two: this test showed the frame first and never the home view.
    EXPECT_EQ(home->appearances, 1);
}

TEST_F(SetupFrameTest, TheModeChoiceSaysWhatEachChoiceDoesAndGuidedSetupShowsTheTabsInTheSameFrame) {
    auto frame = loadedFrame();
    showInPopover(frame);
    auto selection = std::dynamic_pointer_cast<SetupSelectionViewController>(frame->embeddedController());
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->autoSetup()->get_tooltip_text(),
              "Selecting this option Vessmont will attempt to auto configure your connetion to the server");
    EXPECT_EQ(selection->GuidedSetup()->get_tooltip_text(),
              "Selecting this option Vessamont will take you to a manual setup page where you can enter your setup "
              "informaiton");
    selection->GuidedSetup()->clicked();
    auto tabs = std::dynamic_pointer_cast<TabViewController>(frame->embeddedController());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(popoverWindow->contentViewController(), frame);
    // Pages count from 0, so 1 is the second tab, User Number.
    EXPECT_EQ(tabs->tabView().get_current_page(), 1);
}

// The two choices show a face before the pointer reaches them; the guided set-up's tabs underline
// the selected one in the accent blue.
TEST_F(SetupFrameTest, TheModeChoicesReadAsButtonsAndTheGuidedTabsShowWhichIsSelected) {
    using testsupport::GtkTestDisplay;
    auto frame = loadedFrame();
    showInPopover(frame);
    auto selection = std::dynamic_pointer_cast<SetupSelectionViewController>(frame->embeddedController());
    ASSERT_NE(selection, nullptr);
    // Pixels are read from the screen, so the window must have been drawn first. The same wait
    // follows each change of content below.
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(popoverWindow->window()));
    GtkTestDisplay::saveScreenshot(popoverWindow->window(), "wizard-mode-choice");
    // The casts give both buttons one common type, which the braced list needs. The sample lies 10
    // pixels in from the left at half height, on the face at the button's side, and the pointer is
    // not moved over either.
    for (Gtk::Button* choice : {static_cast<Gtk::Button*>(selection->autoSetup()),
                                static_cast<Gtk::Button*>(selection->GuidedSetup())}) {
        EXPECT_COLOR(GtkTestDisplay::screenPixel(*choice, 10, choice->get_allocated_height() / 2),
                     VessaMontColors::gray22());
    }
    EXPECT_COLOR(GtkTestDisplay::screenPixel(frame->view(), 2, frame->view().get_allocated_height() / 2),
                 VessaMontColors::gray09());

    selection->GuidedSetup()->clicked();
    auto tabs = std::dynamic_pointer_cast<TabViewController>(frame->embeddedController());
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(popoverWindow->window()));
    GtkTestDisplay::saveScreenshot(popoverWindow->window(), "wizard-guided-tabs");
    Gtk::Notebook& notebook = tabs->tabView();
    // Below each tab's title, within the tab: an accent-blue line only under the selected one.
    const auto underlined = [&](int page) {
        // The label widget covers only the title, while the line is drawn in the tab's space
        // beneath it. The scan therefore starts at y equal to the title's height, just outside the
        // widget, and looks at the next 16 rows in the title's middle column.
        Gtk::Widget* title = notebook.get_tab_label(*notebook.get_nth_page(page));
        const int x = title->get_allocated_width() / 2;
        for (int y = title->get_allocated_height(); y < title->get_allocated_height() + 16; ++y) {
            if (testsupport::near(GtkTestDisplay::screenPixel(*title, x, y),
                                  testsupport::expected(VessaMontColors::accentBlue()), 2)) {
                return true;
            }
        }
        return false;
    };
    ASSERT_EQ(notebook.get_current_page(), 1);
    // Goes through every page, so a line under an unselected tab fails just as a missing one under
    // the selected tab does.
    for (int page = 0; page < notebook.get_n_pages(); ++page) {
        EXPECT_EQ(underlined(page), page == 1) << "tab " << page;
    }
    // A step in the tabs has the deep-grey fill it has alone in its frame: one look for each step.
    Gtk::Widget& shown = *notebook.get_nth_page(1);
    EXPECT_COLOR(GtkTestDisplay::screenPixel(shown, 2, shown.get_allocated_height() - 4), VessaMontColors::gray09());
    // A step made this way brings its own frame, so the view sampled below is the frame's, with
    // the step inside.
    auto alone = SetupUserIdViewController::instantiate();
    showInPopover(alone);
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(popoverWindow->window()));
    GtkTestDisplay::saveScreenshot(popoverWindow->window(), "wizard-user-number-alone");
    EXPECT_COLOR(GtkTestDisplay::screenPixel(alone->view(), 2, alone->view().get_allocated_height() - 40),
                 VessaMontColors::gray09());
}

// The flag decides whether the run screen works by itself or with the user's entries, so a near
// miss in the identifier must not set it.
TEST_F(SetupFrameTest, OnlyTheExactAutomaticSegueMarksTheRunScreenAutomatic) {
    auto selection = board().instantiateController<SetupSelectionViewController>("SetupSelectionViewController");
    selection->view();
    struct Case {
        std::string identifier;
        bool automatic;
    };
    // Each wrong identifier differs from the right one in a single way: a letter added, the first
    // letter's case, a trailing space, or nothing there at all. Comparing without regard to case,
    // trimming or matching a prefix would fail one of them.
    for (const Case& c : {Case{"autoSetupToFindSever", true}, Case{"autoSetupToFindServer", false},
                          Case{"AutoSetupToFindSever", false}, Case{"autoSetupToFindSever ", false},
                          Case{"", false}}) {
        // A new run screen for each case, so that the true of the first cannot carry over into the
        // next.
        auto runScreen = std::make_shared<FindServerViewController>();
        platform::StoryboardSegue segue(c.identifier, selection, runScreen);
        // The segue is only prepared, never performed, so no popover is needed.
        selection->prepare(segue, nullptr);
        EXPECT_EQ(runScreen->findAutomattically(), c.automatic) << "\"" << c.identifier << "\"";
    }
}

TEST_F(SetupFrameTest, EachStepPreparesOnlyItsOwnSegueForTheManualPath) {
    // The steps are given network services before they are made, as they work on the engine's
    // list.
    useServicesAB();
    struct Case {
        std::string scene;
        std::string segue;
    };
    for (const Case& c : {Case{"SetupIpAddressViewController", "setupIpaToFindServer"},
                          Case{"SetupUserIdViewController", "userIdToFindServer"},
                          Case{"SetupDHCPViewController", "findServer"}}) {
        auto step = board().instantiateController<platform::ViewController>(c.scene);
        auto prepared = std::make_shared<FindServerViewController>();
        // Starts as true, the opposite of what the step should set, so the false below shows that
        // prepare wrote it.
        prepared->setFindAutomattically(true);
        platform::StoryboardSegue own(c.segue, step, prepared);
        step->prepare(own, nullptr);
        EXPECT_FALSE(prepared->findAutomattically()) << c.segue;

        auto untouched = std::make_shared<FindServerViewController>();
        untouched->setFindAutomattically(true);
        // This identifier belongs to the mode choice's scene. A step that reset the flag for
        // whatever segue it was handed would turn this true into false.
        platform::StoryboardSegue other("autoSetupToFindSever", step, untouched);
        step->prepare(other, nullptr);
        EXPECT_TRUE(untouched->findAutomattically()) << c.scene << " prepared a segue not its own";
    }
}

TEST_F(SetupFrameTest, AReplaceSegueMakesTheDestinationThePopoversContentOnlyFromAWindow) {
    // A source in no window: nothing changes.
    auto shown = std::make_shared<wizardtest::HomeStandIn>();
    showInPopover(shown);
    auto loose = std::make_shared<wizardtest::HomeStandIn>();
    // The view is loaded but sits in no window, so the segue has no popover in which to put the
    // destination.
    loose->view();
    auto destination = std::make_shared<wizardtest::HomeStandIn>();
    ReplaceSegue("toHome", loose, destination).perform();
    EXPECT_EQ(popoverWindow->contentViewController(), shown);
    EXPECT_EQ(destination->appearances, 0);

    // A destination that is no view controller: nothing changes either.
    ReplaceSegue("toNothing", shown, nullptr).perform();
    EXPECT_EQ(popoverWindow->contentViewController(), shown);

    // The source in the shown popover: the destination is its content and has appeared.
    std::weak_ptr<wizardtest::HomeStandIn> source = shown;
    // The destination takes the source's place at once, inside perform().
    ReplaceSegue("toHome", shown, destination).perform();
    EXPECT_EQ(popoverWindow->contentViewController(), destination);
    EXPECT_EQ(destination->appearances, 1);
    // Drops the test's own reference. The source is no longer the popover's content either, yet it
    // must live until the main loop has run: a segue is usually performed from a handler of the
    // source's own button, which would otherwise return into a freed object.
    shown.reset();
    EXPECT_FALSE(source.expired()) << "the source went while its own action might still run";
    runMainUntilIdle();
    EXPECT_TRUE(source.expired());
}

TEST_F(SetupFrameTest, TheStoryboardHoldsEveryWizardSceneAndSegue) {
    useServicesAB();
    EXPECT_NE(board().instantiateController<SetupViewController>("SetupViewController"), nullptr);
    EXPECT_NE(board().instantiateController<SetupSelectionViewController>("SetupSelectionViewController"), nullptr);
    EXPECT_NE(board().instantiateController<SetupIpAddressViewController>("SetupIpAddressViewController"), nullptr);
    EXPECT_NE(board().instantiateController<SetupUserIdViewController>("SetupUserIdViewController"), nullptr);
    EXPECT_NE(board().instantiateController<SetupDHCPViewController>("SetupDHCPViewController"), nullptr);
    EXPECT_NE(board().instantiateController<FindServerViewController>("FindServerViewController"), nullptr);
    EXPECT_NE(board().instantiateController<StartUpViewController>("StartUpViewController"), nullptr);
    EXPECT_NE(board().instantiateController<NetworkPreferencesHelpViewController>(
                  "NetworkPreferencesHelpViewController"),
              nullptr);
    EXPECT_NE(board().instantiateController<ConfigureServerViewController>("ConfigureServerViewController"), nullptr);
    EXPECT_NE(board().instantiateController<ErrorSheetViewController>("ErrorSheetViewController"), nullptr);
    // The home view scene gives the environment's home view.
    EXPECT_EQ(board().instantiateController("HomeViewController"), home);

    // Every segue the code performs exists on the scene that performs it, to a scene of the class
    // the code prepares.
    struct Performed {
        std::string scene;
        std::string segue;
        std::string destination;
    };
    // Identifiers are plain strings repeated in the controllers and the storyboard, so the
    // compiler finds no mismatch between them. A segue added to a wizard scene needs its row here
    // as well.
    for (const Performed& p : {Performed{"SetupSelectionViewController", "autoSetupToFindSever", "FindServerViewController"},
                               Performed{"SetupSelectionViewController", "guidedSetup", "TabViewController"},
                               Performed{"SetupIpAddressViewController", "setupIpaToFindServer", "FindServerViewController"},
                               Performed{"SetupUserIdViewController", "userIdToFindServer", "FindServerViewController"},
                               Performed{"SetupDHCPViewController", "findServer", "FindServerViewController"},
                               Performed{"SetupIpAddressViewController", "interfaceHelp", "NetworkPreferencesHelpViewController"},
                               Performed{"SetupIpAddressViewController", "portNumberHelp", "ConfigureServerViewController"},
                               Performed{"SetupUserIdViewController", "interfaceHelp", "NetworkPreferencesHelpViewController"},
                               Performed{"SetupUserIdViewController", "portNumberHelp", "ConfigureServerViewController"},
                               Performed{"SetupDHCPViewController", "interfaceHelp", "NetworkPreferencesHelpViewController"},
                               Performed{"StartUpViewController", "SegueToHome", "HomeViewController"}}) {
        const auto definition = board().segue(p.scene, p.segue);
        // Fatal, because the next line reads through the optional.
        ASSERT_TRUE(definition.has_value()) << p.scene << " has no segue " << p.segue;
        EXPECT_EQ(definition->destination, p.destination) << p.segue;
    }

    // The tab view: three tabs, opening on the second.
    auto tabs = board().instantiateController<TabViewController>("TabViewController");
    tabs->view();
    // Fatal where the count below is not: the last check takes the child at index 1, which needs
    // at least two tabs.
    ASSERT_GE(tabs->numberOfTabViewItems(), 2);
    EXPECT_EQ(tabs->numberOfTabViewItems(), 3);
    EXPECT_EQ(tabs->selectedTabViewItemIndex(), 1);
    EXPECT_FALSE(tabs->serverFound());
    std::vector<std::string> titles;
    for (const auto& child : tabs->children()) {
        titles.push_back(child->title());
    }
    // The order matters as much as the names, since other code and tests pick the tabs by index: 0
    // for the typed address, 1 for the user number.
    EXPECT_EQ(titles, (std::vector<std::string>{"Fixed Address", "User Number", "DHCP"}));
    EXPECT_NE(std::dynamic_pointer_cast<SetupUserIdViewController>(tabs->children().at(1)), nullptr);
}

TEST_F(SetupFrameTest, ATabViewWhoseServerIsFoundOpensOnItsFirstTab) {
    useServicesAB();
    auto tabs = board().instantiateController<TabViewController>("TabViewController");
    // Set before the view is loaded, because the opening tab is chosen then: index 0 with a found
    // server, index 1 without one.
    tabs->setServerFound(true);
    tabs->view();
    EXPECT_EQ(tabs->selectedTabViewItemIndex(), 0);
}

TEST_F(SetupFrameTest, TheHomeViewSceneIsTheRealHostWithoutATestEnvironment) {
    SetupEnvironment::uninstall();
    auto host = board().instantiateController<HomeViewController>("HomeViewController");
    EXPECT_NE(host, nullptr);
}

TEST_F(SetupFrameTest, AStepMadeAloneShowsInAFrameWhoseStatusLineTakesItsErrors) {
    // No services: every step's find reports the missing interface.
    harness.engine->setAvailableNetworkServices({});
    // The three steps share no find call the test could use, so each case carries one function
    // that makes the step and one that casts it back and clicks its own button.
    struct Case {
        std::string name;
        std::function<std::shared_ptr<platform::ViewController>()> instantiate;
        std::function<void(platform::ViewController&)> find;
    };
    const std::vector<Case> cases{
        {"typed address", [] { return SetupIpAddressViewController::instantiate(); },
         [](platform::ViewController& c) { dynamic_cast<SetupIpAddressViewController&>(c).findServerButton()->clicked(); }},
        {"user number", [] { return SetupUserIdViewController::instantiate(); },
         [](platform::ViewController& c) { dynamic_cast<SetupUserIdViewController&>(c).findServerButton()->clicked(); }},
        {"DHCP", [] { return SetupDHCPViewController::instantiate(); },
         [](platform::ViewController& c) { dynamic_cast<SetupDHCPViewController&>(c).findServerButton()->clicked(); }},
    };
    for (const Case& c : cases) {
        auto step = c.instantiate();
        auto* stepBase = dynamic_cast<SetupStepViewController*>(step.get());
        ASSERT_NE(stepBase, nullptr) << c.name;
        // A step made by instantiate() owns a frame. Without one, its errors would have no status
        // line to appear on.
        ASSERT_NE(stepBase->ownFrame(), nullptr) << c.name;
        showInPopover(step);
        // Looks the frame up from the view, and it must be the same frame the step owns, not a
        // second one.
        SetupViewController* frame = SetupViewController::of(step->view());
        ASSERT_EQ(frame, stepBase->ownFrame().get()) << c.name;
        EXPECT_EQ(&step->view(), &frame->view()) << c.name << ": the popover shows the frame";
        // With an empty service list nothing can be selected, so all three steps stop at the same
        // error before they get to their own entries.
        c.find(*step);
        runMainUntilIdle();
        EXPECT_TRUE(frame->statusLabel()->get_visible()) << c.name;
        EXPECT_EQ(frame->statusLabel()->get_text(), "Error there is no selected network interface") << c.name;
        // The number in the file name is the case's index, 0 to 2, from the distance between its
        // address and the start of the vector. That holds only while c is a reference to the
        // element and not a copy.
        testsupport::GtkTestDisplay::saveScreenshot(popoverWindow->window(), "wizard-step-alone-" +
                                                                                  std::to_string(&c - cases.data()));
        // Back leads from the step to the mode choice, in the same frame.
        frame->backButton()->clicked();
        EXPECT_TRUE(std::dynamic_pointer_cast<SetupSelectionViewController>(frame->embeddedController())) << c.name;
        // Takes this frame out of the popover and lets pending work finish before the next step is
        // made, so the cases do not run into each other.
        popoverWindow->setContentViewController(home);
        runMainUntilIdle();
    }
}

TEST_F(SetupFrameTest, SetUpConnectionRefreshesTheServicesThenShowsANewFrameWithTheModeChoice) {
    // The answer has the tool's heading line first and one service after it. Exactly one service
    // is expected below, so a heading taken for a service would make it two.
    harness.tools.install("/usr/sbin/networksetup",
                          {{{"-listallnetworkservices"},
                            {{"An asterisk (*) denotes that a network service is disabled.\nEthernet\n"}}}});
    // Starting from an empty list means that the "Ethernet" found at the end can only come from
    // the refresh.
    harness.engine->setAvailableNetworkServices({});
    showInPopover(home);
    int shows = 0;
    SetupViewController::presentInPopover([&] { ++shows; });
    // The callback comes after the refresh, so waiting for it also guarantees that the service
    // list read below is the new one.
    ASSERT_TRUE(runMainUntil([&] { return shows == 1; }));
    auto frame = std::dynamic_pointer_cast<SetupViewController>(popoverWindow->contentViewController());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<SetupSelectionViewController>(frame->embeddedController()));
    const auto calls = harness.tools.calls("/usr/sbin/networksetup");
    ASSERT_FALSE(calls.empty());
    // Listing the services has to be the first call; questions about a single service can only
    // follow once its name is known.
    EXPECT_EQ(calls.front().arguments, (std::vector<std::string>{"-listallnetworkservices"}));
    const auto services = harness.engine->availableNetworkServices();
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0]->serviceName(), "Ethernet");
}
