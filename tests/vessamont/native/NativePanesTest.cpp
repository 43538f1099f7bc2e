// The scene "NativePanes" with its status line, and the options menu swapping screens in the popover.
#include <gtest/gtest.h>

#include <gtkmm/notebook.h>

#include <functional>
#include <thread>

#include "Platform/desktop/PopoverWindow.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/native/AdvancedSettingsViewController.h"
#include "Vessamont_Connect/native/NativePanesViewController.h"
#include "Vessamont_Connect/native/OptionsMenuViewController.h"
#include "Vessamont_Connect/native/ResourcesViewController.h"
#include "Vessamont_Connect/native/SetupDHCPViewController.h"
#include "Vessamont_Connect/native/SetupIpAddressViewController.h"
#include "Vessamont_Connect/native/SetupUserIdViewController.h"
#include "Vessamont_Connect/native/SetupViewController.h"
#include "support/TestEnvironment.h"
#include "vessamont/NativePanesTestSupport.h"

using testsupport::GtkTestDisplay;
using testsupport::TestEnvironment;
using namespace vessamont;

namespace {

// Every test here builds real GTK widgets, so the display has to run before a test body starts. A
// skip in SetUp keeps the body from running at all.
class NativePanesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GtkTestDisplay::start()) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
    }
};

TEST_F(NativePanesTest, TheSceneHasItsTabsAndAStatusLineForEveryPanesTexts) {
    auto panes = NativePanesViewController::instantiate();
    Gtk::Window window;
    window.add(panes->view());
    ASSERT_TRUE(GtkTestDisplay::showAndWaitForDraw(window));
    std::vector<std::string> titles;
    for (const auto& child : panes->children()) {
        titles.push_back(child->title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Shares", "Resources", "Options"}));
    EXPECT_EQ(panes->numberOfTabViewItems(), 3);

    // Any sender, any thread; the texts arrive on the main thread in order; an empty one clears.
    int sender = 0;
    // The thread is joined before the main loop runs again, so both texts are already posted when
    // the wait starts. The line has to end on the second one, whether a post names a sender or
    // passes null.
    std::thread([&] {
        auto center = platform::NotificationCenter::defaultCenter();
        center->post(kNotificationUpdateStatusLabel, &sender, {{kUserInfoStatusLabel, std::string("Checking for server")}});
        center->post(kNotificationUpdateStatusLabel, nullptr,
                     {{kUserInfoStatusLabel, std::string("Server unreachable cannot load admin page")}});
    }).join();
    ASSERT_TRUE(testsupport::runMainUntil(
        [&] { return panes->statusLine().text() == "Server unreachable cannot load admin page"; }));
    // The label's text changes before it is painted, so the screenshot waits for another draw.
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window));
    panestest::screenshot(panes->view(), "native-panes-shares");
    panes->setSelectedTabViewItemIndex(1);
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window));
    panestest::screenshot(panes->view(), "native-panes-resources");
    // Options is addressed as the last tab, index 2 of 3, as the check for the way back from its
    // screens does too.
    panes->setSelectedTabViewItemIndex(panes->numberOfTabViewItems() - 1);
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window));
    panestest::screenshot(panes->view(), "native-panes-options");
    // This post comes from the main thread, unlike the two above, and must reach the same status
    // line.
    platform::NotificationCenter::defaultCenter()->post(kNotificationUpdateStatusLabel, nullptr,
                                                        {{kUserInfoStatusLabel, std::string()}});
    ASSERT_TRUE(testsupport::runMainUntil([&] { return panes->statusLine().text().empty(); }));
    // Takes the view out while both owners still exist: window is declared after panes and is
    // therefore destroyed first.
    window.remove();
}

// The resources pane's and the options menu's buttons: the title's words kept, grey 0.85 and
// centred; each shows its border once the pointer enters it.
TEST_F(NativePanesTest, ResourcesAndOptionsButtonsHaveGreyCentredTitlesAndHoverBorders) {
    auto panes = NativePanesViewController::instantiate();
    Gtk::Window window;
    window.add(panes->view());
    ASSERT_TRUE(GtkTestDisplay::showAndWaitForDraw(window));
    ASSERT_EQ(panes->children().size(), 3u);
    auto resources = std::dynamic_pointer_cast<ResourcesViewController>(panes->children().at(1));
    auto options = std::dynamic_pointer_cast<OptionsMenuViewController>(panes->children().at(2));
    ASSERT_NE(resources, nullptr);
    ASSERT_NE(options, nullptr);
    // The button pointers lead into the two controllers, which the shared pointers above keep
    // alive for the whole loop.
    struct Case {
        int tab;
        KivoButton* button;
        const char* title;
    };
    // The tab number is the pane's position in children(): 1 for the resources pane and 2 for the
    // options menu, as in the two casts above.
    for (const Case& c : {Case{1, &resources->resouces, "Server Admin Page"},
                          Case{1, &resources->supportChat, "Support Chat"},
                          Case{1, &resources->supportPage, "Support Page"},
                          Case{1, &resources->checkForUpdates, "Check for Updates"},
                          Case{2, &options->advancedSettings, "Advanced Settings"},
                          Case{2, &options->noSwitchSetup, "Set Up by User Number"},
                          Case{2, &options->switchSetup, "Set Up by IP Address"},
                          Case{2, &options->dhcpSetup, "Set Up with DHCP"}}) {
        SCOPED_TRACE(c.title);
        // Brings the button's own tab to the front and waits for the draw, so the enter event goes
        // to a button that is on screen.
        panes->setSelectedTabViewItemIndex(c.tab);
        ASSERT_TRUE(GtkTestDisplay::waitForDraw(window));
        // The style is read from the label inside the button, so a button whose child is some
        // other widget stops the test here, with the case's title in the trace.
        auto* title = dynamic_cast<Gtk::Label*>(c.button->get_child());
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->get_text(), c.title);
        EXPECT_TRUE(isTextColor(textColor(*title), VessaMontColors::gray85()));
        EXPECT_EQ(title->get_xalign(), 0.5f);
        panestest::sendEnterNotify(*c.button);
        EXPECT_TRUE(c.button->drawBorder()) << "no hover area";
    }
    window.remove();
}

// Every screen the options menu opens leads back to the panes, on their Options tab.
TEST_F(NativePanesTest, TheScreensUnderOptionsLeadBackToThePanes) {
    platform::PopoverWindow popOver;
    // This menu lives outside the popover and finds it through the function. It therefore stays
    // usable while the popover's content, including the panes' own options menu, is replaced again
    // and again.
    OptionsMenuViewController menu([&]() -> platform::ContentWindow* { return &popOver; });
    popOver.setContentViewController(NativePanesViewController::instantiate());
    popOver.show(std::nullopt);
    // Checks one return to the panes. An ASSERT inside a lambda leaves only the lambda, so after a
    // failure the test still goes on to the next screen. The final idle run lets work queued by
    // the swap finish before another screen is opened.
    const auto backOnOptions = [&] {
        auto panes = std::dynamic_pointer_cast<NativePanesViewController>(popOver.contentViewController());
        ASSERT_NE(panes, nullptr) << "not back on the panes";
        // The panes must come up on their last tab, so a plain new set of panes showing Shares
        // would not be enough.
        EXPECT_EQ(panes->selectedTabViewItemIndex(), panes->numberOfTabViewItems() - 1);
        EXPECT_TRUE(popOver.isShown());
        testsupport::runMainUntilIdle();
    };

    menu.onAdvancedSettingsClicked();
    auto settings = std::dynamic_pointer_cast<AdvancedSettingsViewController>(popOver.contentViewController());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(popOver.window()));
    GtkTestDisplay::saveScreenshot(popOver.window(), "advanced-settings-with-back");
    ASSERT_TRUE(settings->backButton.get_visible());
    settings->backButton.clicked(); // inside the settings' own click: they must outlive it
    backOnOptions();

    // The three set-up entries share one round trip: open the step, find its wizard frame, press
    // Back and land on the Options tab. They run on the same popover, so each one starts from the
    // panes the previous one returned to.
    const std::vector<std::function<void()>> steps = {[&] { menu.onUserIdSetupClicked(); },
                                                      [&] { menu.onIpAddressSetupClicked(); },
                                                      [&] { menu.onDhcpSetupClicked(); }};
    for (const auto& open : steps) {
        open();
        // Holds the step while its own Back button replaces it in the popover; frame is a plain
        // pointer and keeps nothing alive.
        auto step = popOver.contentViewController();
        // The frame is looked up from the step's view, because the popover's content is the step
        // and not the wizard around it.
        SetupViewController* frame = SetupViewController::of(step->view());
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->backButton(), nullptr);
        frame->backButton()->clicked();
        backOnOptions();
    }

    // Opened elsewhere (no way back set), the settings show no Back.
    auto alone = AdvancedSettingsViewController::instantiate();
    // The view is asked for first, although its result is not used, so that the button's
    // visibility is read from a pane that has been set up.
    alone->view();
    EXPECT_FALSE(alone->backButton.get_visible());
}

// Follows one popover through a chain of entries. After each swap the content must be of the
// expected type, and it must be a new object where the same entry is used twice, while the popover
// stays shown.
TEST_F(NativePanesTest, OptionsEntriesPutANewScreenIntoTheShownPopover) {
    platform::PopoverWindow popOver;
    auto panes = NativePanesViewController::instantiate();
    popOver.setContentViewController(panes);
    popOver.show(std::nullopt);
    ASSERT_EQ(panes->children().size(), 3u);
    auto options = std::dynamic_pointer_cast<OptionsMenuViewController>(panes->children().back());
    ASSERT_NE(options, nullptr);

    // The SMB performance action changes nothing.
    const std::string defaultsBefore = TestEnvironment::readFile(platform::UserDefaults::standard()->filePath());
    options->smbPerformanceEnhancement();
    EXPECT_EQ(popOver.contentViewController(), panes);
    EXPECT_EQ(TestEnvironment::readFile(platform::UserDefaults::standard()->filePath()), defaultsBefore);

    // The entry runs inside the old content's own click: the swap must outlive it.
    options->advancedSettings.clicked();
    auto first = std::dynamic_pointer_cast<AdvancedSettingsViewController>(popOver.contentViewController());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(popOver.isShown());
    // Lets work left over from the click finish before the next entry swaps the content again.
    testsupport::runMainUntilIdle();
    // A menu told of the popover replaces the advanced pane too, with a new one.
    OptionsMenuViewController menu([&]() -> platform::ContentWindow* { return &popOver; });
    menu.onAdvancedSettingsClicked();
    auto second = std::dynamic_pointer_cast<AdvancedSettingsViewController>(popOver.contentViewController());
    ASSERT_NE(second, nullptr);
    // first still holds the earlier pane, so its address cannot have been reused: different
    // pointers here really mean a new pane.
    EXPECT_NE(first, second);
    EXPECT_TRUE(popOver.isShown());

    // The set-up entries put a new step (in a wizard frame of its own) into the popover.
    menu.onUserIdSetupClicked();
    EXPECT_NE(std::dynamic_pointer_cast<SetupUserIdViewController>(popOver.contentViewController()), nullptr);
    menu.onIpAddressSetupClicked();
    EXPECT_NE(std::dynamic_pointer_cast<SetupIpAddressViewController>(popOver.contentViewController()), nullptr);
    menu.onDhcpSetupClicked();
    auto dhcp = std::dynamic_pointer_cast<SetupDHCPViewController>(popOver.contentViewController());
    ASSERT_NE(dhcp, nullptr);
    menu.onDhcpSetupClicked();
    // Opening the same step twice must not hand back the shown one. dhcp still holds the first, so
    // the comparison is between two live objects.
    EXPECT_NE(popOver.contentViewController(), dhcp);
    EXPECT_TRUE(popOver.isShown());
    testsupport::runMainUntilIdle();
    menu.onAdvancedSettingsClicked();
    // The set-up steps have replaced the earlier advanced pane. second must follow to the one now
    // shown, because the field, the button and the status line used below belong to it.
    second = std::dynamic_pointer_cast<AdvancedSettingsViewController>(popOver.contentViewController());
    ASSERT_NE(second, nullptr);

    // The pane's own outcomes show on its own status line.
    second->serverIdOverrideTextField.set_text("");
    // The loop runs before Apply is clicked, so whatever the text change queued is done by then.
    testsupport::runMainUntilIdle();
    second->applyButton.clicked();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return second->statusLine().text() == "Server Id is invalid"; }));
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(popOver.window()));
    panestest::screenshot(popOver.window(), "popover-advanced-settings");
    // Closes the popover while the controllers held by this test are still alive.
    popOver.performClose();
}

} // namespace
