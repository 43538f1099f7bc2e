// The set-up steps over a fresh engine with fake tools: the network-service table they share, what
// each step loads, every failure of its find action with its exact text (the engine unchanged, the
// step still shown), and what a successful find leaves in the engine before the run screen.
#include <gtest/gtest.h>

#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <sstream>

#include "KivoClientKit/NetworkService.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/native/FindServerViewController.h"
#include "Vessamont_Connect/native/SetupDHCPViewController.h"
#include "Vessamont_Connect/native/SetupIpAddressViewController.h"
#include "Vessamont_Connect/native/SetupUserIdViewController.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"
#include "support/GtkTestDisplay.h"
#include "vessamont/ColourExpectations.h"
#include "vessamont/NativePanesTestSupport.h"
#include "vessamont/WizardTestSupport.h"

using namespace vessamont;
using enginetest::EngineHarness;
using testsupport::GtkTestDisplay;
using testsupport::runMainUntilIdle;
using wizardtest::WizardTest;

namespace {

// The same words serve every step and each way of having no usable interface: an empty list, a
// cleared selection and a service without a name.
const std::string kNoInterface = "Error there is no selected network interface";

// A snapshot of what the steps may write into the engine, with mode standing for its dbxType. The
// defaulted comparison takes the service by pointer, so another object with equal values counts as
// a change.
struct EngineState {
    std::shared_ptr<kivo::NetworkService> selected;
    std::string mode;
    std::string client;
    std::int64_t userNumber = 0;
    bool operator==(const EngineState&) const = default;
};

EngineState stateOf(kivo::KivoServerCommunication& engine) {
    return {engine.selectedNetworkService(), engine.dbxType(), engine.clientIpAddress(), engine.userNumber()};
}

template <class Step>
std::shared_ptr<Step> makeStep(const std::string& scene) {
    return MainStoryboard::storyboard().instantiateController<Step>(scene);
}

// Follows the table's own structure: the row holds a box, and the box's first child is the label.
// It checks nothing on the way, so the row has to exist.
Gtk::Label& cellLabel(Gtk::ListBox& table, int row) {
    auto* rowView = table.get_row_at_index(row);
    auto* cell = dynamic_cast<Gtk::Box*>(rowView->get_child());
    return *dynamic_cast<Gtk::Label*>(cell->get_children().at(0));
}

} // namespace

// Every step is made from the engine's state at that moment, so a test sets the services first,
// then makes the step, then places or shows it. Tests that press find use placeHidden, which lets
// them inspect the hand-over before any run begins.
class SetupStepsTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself before it touches the engine.
        if (IsSkipped()) {
            return;
        }
        harness.engine->setDbxType("before");
        harness.engine->setClientIpAddress("1.1.1.1");
        harness.engine->setUserNumber(77);
    }

    // Puts the step into the popover without showing it: a segue still finds the popover, and the
    // run screen it leads to does not start a run.
    void placeHidden(const std::shared_ptr<platform::ViewController>& step) {
        popoverWindow->setContentViewController(step);
        runMainUntilIdle();
    }

    // True only when the popover holds a run screen, its flag is the expected one and its run has
    // not begun. Any other content makes the cast null and the answer false.
    bool runScreenShown(bool automatic = false) {
        auto screen = std::dynamic_pointer_cast<FindServerViewController>(popoverWindow->contentViewController());
        return screen && screen->findAutomattically() == automatic && !screen->hasStartedRun();
    }
};

TEST_F(SetupStepsTest, TheTableListsTheServicesItWasMadeWithInRowsOf35Points) {
    const auto a = EngineHarness::service("Ethernet", "Manual", "10.0.1.7", "255.255.255.0", "en0");
    const auto b = EngineHarness::service("Wi-Fi", "DHCP", "", "", "en1");
    const auto c = EngineHarness::service("", "DHCP", "", "", "en2");
    harness.engine->setAvailableNetworkServices({a, b, c});
    harness.tools.install("/usr/sbin/networksetup", {}, {"", 1});
    auto step = makeStep<SetupDHCPViewController>("SetupDHCPViewController");
    harness.engine->setAvailableNetworkServices({b}); // later lists do not reach the step
    showInPopover(step);
    Gtk::ListBox& table = *step->networkServicesTableView();
    NetworkServiceTable& model = step->networkServicesTable();

    // Stops the test on a wrong count, since the loop below reaches for each row by its index.
    ASSERT_EQ(model.numberOfRows(), 3);
    EXPECT_EQ(step->networkServices(), (std::vector<std::shared_ptr<kivo::NetworkService>>{a, b, c}));
    for (int row = 0; row < 3; ++row) {
        // The height the model promises and the height GTK really gave the row are checked apart,
        // because the row's content could stretch it beyond 35.
        EXPECT_EQ(model.heightOfRow(row), 35.0);
        EXPECT_EQ(table.get_row_at_index(row)->get_allocated_height(), 35) << row;
    }
    EXPECT_EQ(cellLabel(table, 0).get_text(), "Ethernet");
    EXPECT_EQ(cellLabel(table, 1).get_text(), "Wi-Fi");
    EXPECT_EQ(cellLabel(table, 2).get_text(), "") << "a service without a name is a row without text";
    // A column the table doesn't know and no column at all both give no view, not a default cell.
    EXPECT_EQ(model.viewForRow(std::string("otherColumn"), 0), nullptr);
    EXPECT_EQ(model.viewForRow(std::nullopt, 0), nullptr);
    EXPECT_NE(model.rowViewForRow(0), model.rowViewForRow(0)) << "a new row view for every call";

    // The first row is selected: its accent shows around the cell, which is grey 0.09.
    EXPECT_EQ(step->selectedNetworkService(), a);
    auto* first = table.get_row_at_index(0);
    auto* second = table.get_row_at_index(1);
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(popoverWindow->window()));
    GtkTestDisplay::saveScreenshot(popoverWindow->window(), "wizard-service-table");
    // Height 17 is the middle of a 35-high row. At x 1 the selected row shows its accent, ten
    // pixels from its right end the cell's grey; the unselected second row is grey at x 1 as well,
    // so the accent marks the selection and not the edge of every row.
    EXPECT_COLOR(GtkTestDisplay::screenPixel(*first, 1, 17), VessaMontColors::accentBlue());
    EXPECT_COLOR(GtkTestDisplay::screenPixel(*first, first->get_allocated_width() - 10, 17), VessaMontColors::gray09());
    EXPECT_COLOR(GtkTestDisplay::screenPixel(*second, 1, 17), VessaMontColors::gray09());
    // The cell text is grey 0.85.
    const auto& text = VessaMontColors::gray85();
    // The tolerance of 0.01 is about two and a half steps of an 8-bit channel (0.01 × 255 = 2.55),
    // enough for rounding and far too little for another grey of the theme to pass.
    EXPECT_NEAR(cellLabel(table, 0).get_style_context()->get_color().get_red(), text.red, 0.01);
    EXPECT_NEAR(cellLabel(table, 0).get_style_context()->get_color().get_blue(), text.blue, 0.01);

    // The third row: the step's service changes, the engine's does not.
    const EngineState before = stateOf(*harness.engine);
    // Choosing a row is a matter for the step alone. The engine learns of the service only when
    // find is pressed, so walking through the rows must leave the whole snapshot equal.
    table.select_row(*table.get_row_at_index(2));
    EXPECT_EQ(step->selectedNetworkService(), c);
    EXPECT_EQ(stateOf(*harness.engine), before);
    // A cleared selection keeps the service last read.
    table.unselect_all();
    EXPECT_EQ(step->selectedNetworkService(), c);
}

TEST_F(SetupStepsTest, TheTypedAddressStepLoadsTheServicesAddressOrTheDefault) {
    useServicesAB();
    auto step = makeStep<SetupIpAddressViewController>("SetupIpAddressViewController");
    placeHidden(step);
    EXPECT_EQ(step->ipaddressTextField()->get_text(), "10.0.1.7");
    // A typed address stands in the field when the row changes, so the next check also shows that
    // a new selection overwrites what was typed.
    step->ipaddressTextField()->set_text("10.9.9.9");
    auto& table = *step->networkServicesTableView();
    table.select_row(*table.get_row_at_index(1));
    EXPECT_EQ(step->ipaddressTextField()->get_text(), "172.27.0.25") << "B has no address";
    EXPECT_EQ(step->selectedNetworkService()->serviceName(), "Wi-Fi");
    EXPECT_EQ(harness.engine->dbxType(), "before") << "filling the field stores nothing";
}

TEST_F(SetupStepsTest, TheTypedAddressStepsFailuresPostTheirTextAndChangeNothing) {
    // clearSelection empties the table's selection after the step was made, field is what the user
    // typed, and text is the one status message that find must post.
    struct Case {
        std::string name;
        std::vector<std::shared_ptr<kivo::NetworkService>> services;
        bool clearSelection;
        std::string field;
        std::string text;
    };
    const auto a = EngineHarness::service("Ethernet", "Manual", "10.0.1.7", "255.255.255.0", "en0");
    const auto unnamed = EngineHarness::service("", "Manual", "10.0.1.8", "255.255.255.0", "en3");
    // The interface cases carry a valid address and the address cases a valid service, so each row
    // has a single reason to fail. 300 is above the 255 an address part can hold, and a text
    // shaped like a tool's option is refused like any other text that is no address.
    const std::vector<Case> cases{
        {"no services", {}, false, "10.0.1.20", kNoInterface},
        {"selection cleared", {a}, true, "10.0.1.20", kNoInterface},
        {"service without a name", {unnamed}, false, "10.0.1.20", kNoInterface},
        {"empty field", {a}, false, "", "Error there is no ip addressed entered"},
        {"address out of range", {a}, false, "192.168.2.300", "Error the entered ip address in invalid"},
        {"not an address", {a}, false, "-setdhcp", "Error the entered ip address in invalid"},
    };
    harness.tools.install("/usr/sbin/networksetup", {}, {wizardtest::getinfo("10.0.1.7"), 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before makeStep: a step keeps the list it was made with and would not see a
        // later one.
        harness.engine->setAvailableNetworkServices(c.services);
        auto step = makeStep<SetupIpAddressViewController>("SetupIpAddressViewController");
        placeHidden(step);
        if (c.clearSelection) {
            step->networkServicesTableView()->unselect_all();
        }
        // Written after the step has loaded, since loading fills the field from the selected
        // service and would replace the case's text.
        step->ipaddressTextField()->set_text(c.field);
        // Taken right before the click, so any difference found afterwards was made by find and
        // not by the preparation.
        const EngineState before = stateOf(*harness.engine);
        const auto posted = statusTexts().size();
        step->findServerButton()->clicked();
        runMainUntilIdle();
        // Exactly one new message is allowed. Counting from the number seen before the click keeps
        // messages of earlier cases out, and the assertion makes sure that back() below reads this
        // case's message.
        ASSERT_EQ(statusTexts().size(), posted + 1);
        EXPECT_EQ(statusTexts().back(), c.text);
        EXPECT_EQ(stateOf(*harness.engine), before);
        EXPECT_EQ(popoverWindow->contentViewController(), step) << "the step stays";
    }
}

TEST_F(SetupStepsTest, TheTypedAddressFieldStoresItsTextAndFindHandsOverToTheManualRun) {
    useServicesAB();
    auto step = makeStep<SetupIpAddressViewController>("SetupIpAddressViewController");
    placeHidden(step);
    // The field's action stores what it holds, unchecked; find refuses it.
    step->ipaddressTextField()->set_text("192.168.2.300");
    // Activating the entry is what pressing Enter does. It stores the mode and the text together,
    // without looking at the address.
    step->ipaddressTextField()->activate();
    EXPECT_EQ(harness.engine->dbxType(), "ipa");
    EXPECT_EQ(harness.engine->clientIpAddress(), "192.168.2.300");
    // An emptied field stores nothing.
    step->ipaddressTextField()->set_text("");
    step->ipaddressTextField()->activate();
    EXPECT_EQ(harness.engine->clientIpAddress(), "192.168.2.300");

    // The field is not activated this time. Find has to read the text itself; if it relied on the
    // stored value it would still see 192.168.2.300.
    step->ipaddressTextField()->set_text("10.0.1.20");
    step->findServerButton()->clicked();
    // Nothing was selected by hand, so this is the first row, which the table selects on its own.
    EXPECT_EQ(harness.engine->selectedNetworkService()->serviceName(), "Ethernet");
    EXPECT_EQ(harness.engine->dbxType(), "ipa");
    EXPECT_EQ(harness.engine->clientIpAddress(), "10.0.1.20");
    EXPECT_TRUE(runScreenShown());
    // Find hands over to the run screen without setting anything up itself. Changing the network
    // is left to the run, which a hidden screen doesn't start.
    for (const auto& call : harness.tools.calls()) {
        EXPECT_EQ(call.arguments.at(0), "-getinfo") << "only the look-ups of the address ran";
    }
}

TEST_F(SetupStepsTest, TheUserNumberStepLoadsTheThirdNumberOfTheAddressOrZero) {
    useServicesAB("172.27.12.25");
    auto step = makeStep<SetupUserIdViewController>("SetupUserIdViewController");
    placeHidden(step);
    EXPECT_EQ(step->userIdTextField()->get_text(), "12");
    step->userIdTextField()->set_text("44");
    auto& table = *step->networkServicesTableView();
    table.select_row(*table.get_row_at_index(1));
    EXPECT_EQ(step->userIdTextField()->get_text(), "0") << "the typed number gives way to B's (none)";
    EXPECT_EQ(harness.engine->dbxType(), "before");
}

TEST_F(SetupStepsTest, TheUserNumberStepsFailuresPostTheirTextAndChangeNothing) {
    struct Case {
        std::string name;
        std::vector<std::shared_ptr<kivo::NetworkService>> services;
        bool clearSelection;
        std::string field;
        std::string text;
    };
    const auto a = EngineHarness::service("Ethernet", "Manual", "10.0.1.7", "255.255.255.0", "en0");
    const auto unnamed = EngineHarness::service("", "Manual", "10.0.1.8", "255.255.255.0", "en3");
    const std::string range = "Error the user number must be between 1 and 255";
    // The first three rows hold a valid 7, so only the interface can fail. The last three have a
    // usable service and try the range from both sides: 0 lies just below the lowest number
    // allowed, 300 and -5 well outside.
    const std::vector<Case> cases{
        {"no services", {}, false, "7", kNoInterface},
        {"selection cleared", {a}, true, "7", kNoInterface},
        {"service without a name", {unnamed}, false, "7", kNoInterface},
        {"zero is no number", {a}, false, "0", range},
        {"above the range", {a}, false, "300", range},
        {"below the range", {a}, false, "-5", range},
    };
    harness.tools.install("/usr/sbin/networksetup", {}, {wizardtest::getinfo("10.0.1.7"), 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Activating a valid number stores it, so a 7 from an earlier row could still be in the
        // engine. Without the reset, the rows that expect 77 and "before" could fail for a reason
        // of another row.
        harness.engine->setDbxType("before");
        harness.engine->setUserNumber(77);
        harness.engine->setAvailableNetworkServices(c.services);
        auto step = makeStep<SetupUserIdViewController>("SetupUserIdViewController");
        placeHidden(step);
        if (c.clearSelection) {
            step->networkServicesTableView()->unselect_all();
        }
        step->userIdTextField()->set_text(c.field);
        runMainUntilIdle(); // the formatter takes the text once its edit is over
        step->userIdTextField()->activate();
        // Taken after the field's action, because that action may store something by itself. The
        // comparison further down then covers find alone.
        const EngineState before = stateOf(*harness.engine);
        if (c.text == range) {
            EXPECT_EQ(before.userNumber, 77) << "the field's action stores no number out of range";
            EXPECT_EQ(before.mode, "before");
        }
        const auto posted = statusTexts().size();
        step->findServerButton()->clicked();
        runMainUntilIdle();
        ASSERT_EQ(statusTexts().size(), posted + 1);
        EXPECT_EQ(statusTexts().back(), c.text);
        EXPECT_EQ(stateOf(*harness.engine), before);
        EXPECT_EQ(step->userIdTextField()->get_text(), c.field) << "the field keeps the entry";
        EXPECT_EQ(popoverWindow->contentViewController(), step);
    }
}

TEST_F(SetupStepsTest, TheUserNumberFindLogsTheServiceAndHandsOverTheNumber) {
    useServicesAB();
    auto step = makeStep<SetupUserIdViewController>("SetupUserIdViewController");
    placeHidden(step);
    auto& table = *step->networkServicesTableView();
    table.select_row(*table.get_row_at_index(1));
    // A leading plus sign is accepted and reads as 5. The loop has to run before the activation,
    // because the formatter takes the text only when the edit is over.
    step->userIdTextField()->set_text("+5");
    runMainUntilIdle();
    step->userIdTextField()->activate();
    EXPECT_EQ(harness.engine->dbxType(), "userId");
    EXPECT_EQ(harness.engine->userNumber(), 5);
    // Throws away what the preparation logged, so the comparison at the end can demand exactly the
    // lines that find writes.
    harness.takeLog();

    step->findServerButton()->clicked();
    const auto wifi = step->networkServices().at(1);
    EXPECT_EQ(harness.engine->selectedNetworkService(), wifi);
    EXPECT_EQ(harness.engine->userNumber(), 5);
    EXPECT_TRUE(runScreenShown());
    // One log entry: the line and the service's six-line description (which ends in a line feed).
    std::vector<std::string> expected;
    // The first line of the description joins the prefix, which makes six lines. The description
    // already ends in a line feed, so the one added here closes an empty seventh line, and getline
    // returns that one too.
    std::istringstream entry("Selected interface: " + wifi->description() + "\n");
    for (std::string line; std::getline(entry, line);) {
        expected.push_back(line);
    }
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(expected[0], "Selected interface: Service Name: Wi-Fi");
    EXPECT_EQ(harness.takeLog(), expected);
}

TEST_F(SetupStepsTest, AnEmptyUserNumberGoesOnWithTheEnginesState) {
    useServicesAB();
    auto step = makeStep<SetupUserIdViewController>("SetupUserIdViewController");
    placeHidden(step);
    // Empty differs from 0: a zero is refused as out of range, while an empty field gives find no
    // number to judge or store. Find goes on with the number and mode already in the engine and
    // still stores the selected service.
    step->userIdTextField()->set_text("");
    runMainUntilIdle();
    step->findServerButton()->clicked();
    EXPECT_EQ(harness.engine->dbxType(), "before");
    EXPECT_EQ(harness.engine->userNumber(), 77);
    EXPECT_EQ(harness.engine->selectedNetworkService()->serviceName(), "Ethernet");
    EXPECT_TRUE(runScreenShown());
}

TEST_F(SetupStepsTest, TheDhcpStepStoresTheModeAndTheChosenService) {
    struct Case {
        std::string name;
        int row; // -1: the selection cleared
        bool services;
        std::string text; // empty: success
    };
    // The first two cases must succeed and the last two must end in the interface message. Row 0
    // means that nothing is clicked, so the first case shows that a fresh step can be sent off at
    // once.
    for (const Case& c : {Case{"first row at once", 0, true, ""}, Case{"second row", 1, true, ""},
                          Case{"no services", 0, false, kNoInterface},
                          Case{"selection cleared", -1, true, kNoInterface}}) {
        SCOPED_TRACE(c.name);
        if (c.services) {
            useServicesAB();
        } else {
            harness.engine->setAvailableNetworkServices({});
        }
        // An earlier successful pass leaves "dhcp" and a service behind. Both are set back so that
        // a failing pass can show that it stored nothing.
        harness.engine->setDbxType("before");
        harness.engine->setSelectedNetworkService(nullptr);
        auto step = makeStep<SetupDHCPViewController>("SetupDHCPViewController");
        placeHidden(step);
        auto& table = *step->networkServicesTableView();
        if (c.row > 0) {
            table.select_row(*table.get_row_at_index(c.row));
        }
        // The step still holds the service it last read, yet find must fail. So find goes by the
        // table's selection and not by the service the step remembers.
        if (c.row < 0) {
            table.unselect_all();
            EXPECT_NE(step->selectedNetworkService(), nullptr) << "the step keeps the service it read";
        }
        const auto posted = statusTexts().size();
        step->findServerButton()->clicked();
        runMainUntilIdle();
        if (c.text.empty()) {
            EXPECT_EQ(harness.engine->dbxType(), "dhcp");
            // The engine must hold the very object from the step's list, not an equal copy.
            EXPECT_EQ(harness.engine->selectedNetworkService(), step->networkServices().at(c.row));
            EXPECT_TRUE(runScreenShown());
        } else {
            ASSERT_EQ(statusTexts().size(), posted + 1);
            EXPECT_EQ(statusTexts().back(), c.text);
            EXPECT_EQ(harness.engine->dbxType(), "before");
            EXPECT_EQ(harness.engine->selectedNetworkService(), nullptr);
            EXPECT_EQ(popoverWindow->contentViewController(), step);
        }
        // A ping would mean that a run had begun. The hidden run screen must not start one, and
        // neither must a refused find.
        EXPECT_TRUE(harness.tools.calls("/sbin/ping").empty());
    }
}

// Each step shown alone (in a frame of its own): the frame's back and quit and every button of the
// step show their border once the pointer enters them, and the step's buttons carry a grey 0.85
// centred title.
TEST_F(SetupStepsTest, EveryButtonOfAStepAndItsFrameShowsItsBorderWhenThePointerEnters) {
    useServicesAB();
    // The steps have no common accessor for their buttons, so each case brings a function that
    // casts to its own step and lists them. A wrong pairing throws std::bad_cast instead of
    // passing quietly.
    struct Case {
        std::string name;
        std::function<std::shared_ptr<platform::ViewController>()> instantiate;
        std::function<std::vector<KivoButton*>(platform::ViewController&)> buttons;
    };
    const std::vector<Case> cases{
        {"typed address", [] { return SetupIpAddressViewController::instantiate(); },
         [](platform::ViewController& c) {
             auto& step = dynamic_cast<SetupIpAddressViewController&>(c);
             return std::vector<KivoButton*>{step.findServerButton(), step.portNumberHelpButton(),
                                             step.interfaceHelpButton()};
         }},
        {"user number", [] { return SetupUserIdViewController::instantiate(); },
         [](platform::ViewController& c) {
             auto& step = dynamic_cast<SetupUserIdViewController&>(c);
             return std::vector<KivoButton*>{step.findServerButton(), step.helpButton(), step.portNumberHelp()};
         }},
        {"DHCP", [] { return SetupDHCPViewController::instantiate(); },
         [](platform::ViewController& c) {
             auto& step = dynamic_cast<SetupDHCPViewController&>(c);
             return std::vector<KivoButton*>{step.findServerButton(), step.interfaceHelpButton()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto step = c.instantiate();
        showInPopover(step);
        // The frame is looked up from the step's view, because back and quit belong to the frame
        // and not to the step.
        SetupViewController* frame = SetupViewController::of(step->view());
        ASSERT_NE(frame, nullptr);
        std::vector<HoverButton*> hovered;
        for (Gtk::Button* button : {frame->backButton(), frame->quitButton()}) {
            // The frame hands these out as plain Gtk buttons. The cast gives access to drawBorder
            // and fails the test if one of them is of a kind without a hover border.
            auto* hover = dynamic_cast<HoverButton*>(button);
            ASSERT_NE(hover, nullptr);
            hovered.push_back(hover);
        }
        for (KivoButton* button : c.buttons(*step)) {
            ASSERT_NE(button, nullptr);
            auto* title = dynamic_cast<Gtk::Label*>(button->get_child());
            ASSERT_NE(title, nullptr);
            EXPECT_TRUE(isTextColor(textColor(*title), VessaMontColors::gray85())) << title->get_text();
            // 0.5 has an exact binary form, so comparing for equality is sound here.
            EXPECT_EQ(title->get_xalign(), 0.5f) << title->get_text();
            hovered.push_back(button);
        }
        for (HoverButton* button : hovered) {
            // The enter event is sent by hand, so the result doesn't depend on where the real
            // pointer is. A border that doesn't appear means the button isn't reacting to the
            // pointer.
            panestest::sendEnterNotify(*button);
            EXPECT_TRUE(button->drawBorder()) << button->get_label() << " has no hover area";
        }
        // The home view takes the step's place before the next case, and the loop then finishes
        // what the change has queued.
        popoverWindow->setContentViewController(home);
        runMainUntilIdle();
    }
}

// A "?" says nothing to a screen reader by itself: each help button, field and table has a name.
TEST_F(SetupStepsTest, TheHelpButtonsFieldsAndTablesHaveAccessibleNames) {
    useServicesAB();
    auto typed = SetupIpAddressViewController::instantiate();
    showInPopover(typed);
    auto* table = typed->networkServicesTableView();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(accessibleName(*typed->interfaceHelpButton()), "Help with network connections");
    EXPECT_EQ(accessibleName(*typed->portNumberHelpButton()), "Help with the address");
    EXPECT_EQ(accessibleName(*table), "Network connections");
    // The field is reached through the layout: it is the first child of the box that holds its
    // help button. If that order changes, the cast gives null and the assertion below reports it.
    auto* addressField = dynamic_cast<Gtk::Entry*>(
        dynamic_cast<Gtk::Box*>(typed->portNumberHelpButton()->get_parent())->get_children().at(0));
    ASSERT_NE(addressField, nullptr);
    EXPECT_EQ(accessibleName(*addressField), "IP address for this connection");

    auto number = SetupUserIdViewController::instantiate();
    showInPopover(number);
    EXPECT_EQ(accessibleName(*number->helpButton()), "Help with network connections");
    EXPECT_EQ(accessibleName(*number->portNumberHelp()), "Help with the user number");
    // Found the same way as the address field, as the first child beside its help button.
    auto* numberField = dynamic_cast<Gtk::Entry*>(
        dynamic_cast<Gtk::Box*>(number->portNumberHelp()->get_parent())->get_children().at(0));
    ASSERT_NE(numberField, nullptr);
    EXPECT_EQ(accessibleName(*numberField), "Your user number (1 to 255)");

    auto dhcp = SetupDHCPViewController::instantiate();
    showInPopover(dhcp);
    EXPECT_EQ(accessibleName(*dhcp->interfaceHelpButton()), "Help with network connections");
    // Leaves the popover on the home view, so that it no longer holds the last step when the
    // fixture is taken down.
    popoverWindow->setContentViewController(home);
    runMainUntilIdle();
}
