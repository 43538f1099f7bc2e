// The hover buttons: their look table, and their border on a real X screen as a real pointer
// (XTest) enters and leaves them.
#include <gtest/gtest.h>

#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/controls/HomeContentView.h"
#include "Vessamont_Connect/controls/KivoButton.h"
#include "Vessamont_Connect/controls/KivoButtonNoBorder.h"
#include "support/GtkTestDisplay.h"
#include "support/MainLoop.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/XClient.h"
#include "vessamont/ColourExpectations.h"

using testsupport::GtkTestDisplay;
using testsupport::Rgb;
using namespace vessamont;

// Both kinds are tried with and without a border request at 10.12 and 10.13, then sampled at later
// versions. The first value of a look depends on the version alone (0 at 10.12, 8 from 10.13), the
// colour on the request alone, and the width is 0 just for noBorder without a request. So
// noBorder, false, "10.13" gives 8, 0, grey.
TEST(ButtonLookTest, LookByKindBorderRequestAndSystemVersion) {
    const Color& grey = VessaMontColors::gray22();
    const Color& blue = VessaMontColors::accentBlue();
    struct Case {
        ButtonKind kind;
        bool drawBorder;
        const char* version;
        ButtonLook look;
    };
    const Case cases[] = {
        {ButtonKind::bordered, false, "10.12", {0, 1.5, grey}},
        {ButtonKind::bordered, true, "10.12", {0, 1.5, blue}},
        {ButtonKind::noBorder, false, "10.12", {0, 0, grey}},
        {ButtonKind::noBorder, true, "10.12", {0, 1.5, blue}},
        {ButtonKind::bordered, false, "10.13", {8, 1.5, grey}},
        {ButtonKind::bordered, true, "10.13", {8, 1.5, blue}},
        {ButtonKind::noBorder, false, "10.13", {8, 0, grey}},
        {ButtonKind::noBorder, true, "10.13", {8, 1.5, blue}},
        // Compared as (major, minor): 11.2 and 14.0 are later than 10.13.
        {ButtonKind::bordered, false, "11.2", {8, 1.5, grey}},
        {ButtonKind::noBorder, true, "11.2", {8, 1.5, blue}},
        {ButtonKind::bordered, true, "14.0", {8, 1.5, blue}},
        {ButtonKind::noBorder, false, "14.0", {8, 0, grey}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(look(c.kind, c.drawBorder, platform::ProcessInfo::parseVersion(c.version)), c.look)
            << static_cast<int>(c.kind) << " " << c.drawBorder << " " << c.version;
    }
}

// Puts three buttons in one column and reads their borders back from the screen. Two have a hover
// area and the third has none, so a test can tell what comes from the tracking and what from the
// button itself.
class HoverButtonsOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GtkTestDisplay::start()) {
            // The skip returns from SetUp and the test body does not run, so the accessors below
            // never dereference an empty scene.
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
        pointer = std::make_unique<testsupport::XClient>(GtkTestDisplay::name());
        ASSERT_TRUE(pointer->connected());
        // A pointer left over a window being mapped would hover it from the start.
        pointer->moveTo(1270, 790);
        scene = std::make_unique<Scene>();
        window().move(0, 0);
        content().set_orientation(Gtk::ORIENTATION_VERTICAL);
        content().set_spacing(20);
        // The list type is spelled out because the addresses have different pointer types, from
        // which a plain braced list could not be deduced.
        for (HoverButton* button : std::initializer_list<HoverButton*>{&tracked(), &trackedNoBorder(), &untracked()}) {
            button->set_size_request(120, 40);
            button->set_margin_start(20);
            button->set_margin_end(20);
            content().pack_start(*button, false, false, 0);
        }
        tracked().set_margin_top(20);
        untracked().set_margin_bottom(20);
        window().add(content());
        tracked().addHoverArea();
        trackedNoBorder().addHoverArea();
        // The tests read pixels from the screen and aim the pointer at allocated widgets, so the
        // window must be laid out and drawn before a test body starts.
        ASSERT_TRUE(GtkTestDisplay::showAndWaitForDraw(window()));
    }

    // The pointer to the middle of the widget, on the screen.
    void hover(Gtk::Widget& widget) {
        const auto point = GtkTestDisplay::screenCentre(widget);
        pointer->moveTo(point.x, point.y);
    }
    // Samples the first row at mid-width, away from the corners, which may be rounded by 8. A
    // button 120 wide is read at x = 60, where a border of 1.5 covers the row and a width of 0
    // lets the background through.
    Rgb topEdge(Gtk::Widget& widget) { return GtkTestDisplay::screenPixel(widget, widget.get_allocated_width() / 2, 0); }

    // Made once GTK is up.
    struct Scene {
        // Members are destroyed in reverse order: the buttons go first, then the content view that
        // holds them, then the window.
        Gtk::Window window;
        HomeContentView content;
        KivoButton tracked{"Find"};
        KivoButtonNoBorder trackedNoBorder{"Automatic"};
        KivoButton untracked{"Help"};
    };
    std::unique_ptr<testsupport::XClient> pointer;
    std::unique_ptr<Scene> scene;
    Gtk::Window& window() { return scene->window; }
    HomeContentView& content() { return scene->content; }
    KivoButton& tracked() { return scene->tracked; }
    KivoButtonNoBorder& trackedNoBorder() { return scene->trackedNoBorder; }
    KivoButton& untracked() { return scene->untracked; }
};

TEST_F(HoverButtonsOnScreenTest, BorderFollowsThePointerInAndOut) {
    GtkTestDisplay::saveScreenshot(window(), "hover-buttons-idle");
    EXPECT_COLOR(topEdge(tracked()), VessaMontColors::gray22());
    EXPECT_COLOR(topEdge(trackedNoBorder()), VessaMontColors::gray09()); // no border: the content() shows
    EXPECT_COLOR(topEdge(untracked()), VessaMontColors::gray22());

    hover(tracked());
    // The flag changes when the enter event is handled, the pixels only with a later frame. Hence
    // two waits, first for the state and then for the drawing, before the colour is read.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return tracked().drawBorder(); }));
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window()));
    EXPECT_COLOR(topEdge(tracked()), VessaMontColors::accentBlue());

    hover(trackedNoBorder());
    // Leaving one button and entering the other are separate changes. Waiting for both keeps the
    // checks below from reading the first button while it still has its hovered look.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return trackedNoBorder().drawBorder() && !tracked().drawBorder(); }));
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window()));
    GtkTestDisplay::saveScreenshot(window(), "hover-buttons-no-border-hovered");
    EXPECT_COLOR(topEdge(tracked()), VessaMontColors::gray22());
    EXPECT_COLOR(topEdge(trackedNoBorder()), VessaMontColors::accentBlue());

    // Back to the parking place used in SetUp, clear of the window at 0, 0, so the pointer leaves
    // without entering another button.
    pointer->moveTo(1270, 790);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return !trackedNoBorder().drawBorder(); }));
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window()));
    EXPECT_COLOR(topEdge(trackedNoBorder()), VessaMontColors::gray09());
}

// The wait for GTK's prelight state proves that the pointer has arrived. Without it the check for
// no border would also pass before the enter event was handled.
TEST_F(HoverButtonsOnScreenTest, WithoutAHoverAreaTheButtonKeepsItsIdleLook) {
    hover(untracked());
    // GTK itself sees the pointer over the button...
    ASSERT_TRUE(testsupport::runMainUntil(
        [&] { return (untracked().get_state_flags() & Gtk::STATE_FLAG_PRELIGHT) != 0; }));
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window()));
    // ...but the button hears nothing of it.
    EXPECT_FALSE(untracked().drawBorder());
    EXPECT_COLOR(topEdge(untracked()), VessaMontColors::gray22());
}

// A hovered button destroyed while on screen: its teardown unmaps it after the owner part of it is
// gone, and that owner must not be told (the sanitizer run sees a call into a destroyed object).
TEST_F(HoverButtonsOnScreenTest, AHoveredButtonDestroyedOnScreenHearsNothingOfItsTeardown) {
    // Counts the exits the button is told of, then passes each on so that the normal handling
    // still runs.
    struct CountingButton : KivoButton {
        explicit CountingButton(std::shared_ptr<int> exits) : KivoButton("Gone"), exits_(std::move(exits)) {}
        void mouseExited(const platform::TrackingEvent& event) override {
            ++*exits_;
            KivoButton::mouseExited(event);
        }
        // Shared with the test, because the count is read after the button is gone.
        std::shared_ptr<int> exits_;
    };
    auto exits = std::make_shared<int>(0);
    auto button = std::make_unique<CountingButton>(exits);
    button->set_size_request(120, 40);
    content().pack_start(*button, false, false, 0);
    button->addHoverArea();
    // The window was shown in SetUp, before this button was added, so the button has to be shown
    // by itself. The draw awaited next also gives it the allocation that hover needs to find its
    // centre.
    button->show();
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window()));
    hover(*button);
    // The button must have registered the pointer before it is destroyed, or the teardown would
    // have no hover to end and the count of 0 would prove nothing.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return button->drawBorder(); }));

    button.reset();
    // Lets events queued by the teardown be delivered before the count is read.
    testsupport::runMainUntilIdle();
    EXPECT_EQ(*exits, 0);
}

// Uses the button without a hover area, so that no pointer event can change the request or update
// the layer between the two colour checks.
TEST_F(HoverButtonsOnScreenTest, ABorderRequestShowsOnlyAtTheNextLayerUpdate) {
    untracked().setDrawBorder(true);
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window())); // a redraw, but no layer update
    EXPECT_COLOR(topEdge(untracked()), VessaMontColors::gray22());
    untracked().setNeedsDisplay();
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window()));
    EXPECT_COLOR(topEdge(untracked()), VessaMontColors::accentBlue());
}

TEST_F(HoverButtonsOnScreenTest, CornersAreRoundFromTenThirteenAndSquareBefore) {
    // The corner pixel lies outside a rounded border and on a square one.
    Rgb corner = GtkTestDisplay::screenPixel(tracked(), 0, 0);
    EXPECT_COLOR(corner, VessaMontColors::gray09());
    testsupport::ScopedEnvironmentVariable version("VESSAMONT_OS_VERSION", "10.12");
    // The look is taken again after the version is overridden. With 10.12 the radius is 0, so the
    // idle border of 1.5 reaches the corner pixel and it turns from the background's gray09 to
    // gray22.
    tracked().updateLayer();
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window()));
    corner = GtkTestDisplay::screenPixel(tracked(), 0, 0);
    EXPECT_COLOR(corner, VessaMontColors::gray22());
}

TEST_F(HoverButtonsOnScreenTest, AttributedTitleKeepsTheTextAndTakesColourAndAlignment) {
    Gtk::CheckButton check("Connect at launch");
    setAttributedTitle(tracked(), VessaMontColors::gray85(), TitleAlignment::centred);
    setAttributedTitle(check, VessaMontColors::gray85(), TitleAlignment::left);
    for (Gtk::Button* button : std::initializer_list<Gtk::Button*>{&tracked(), &check}) {
        // The title must still be a plain label inside the button; the cast gives null for another
        // kind of child and the test stops there.
        auto* label = dynamic_cast<Gtk::Label*>(button->get_child());
        ASSERT_NE(label, nullptr);
        const Glib::ustring text = button == &tracked() ? "Find" : "Connect at launch";
        EXPECT_EQ(label->get_text(), text);
        bool coloured = false;
        Pango::AttrList attributes = label->get_attributes();
        // A label without attributes yields a null list, which must not be iterated.
        ASSERT_NE(attributes.gobj(), nullptr);
        auto iterator = attributes.get_iter();
        // Walks the ranges of the attribute list. A range without a foreground leaves the flag as
        // it was, and one with a foreground sets it anew, so the last such range decides.
        do {
            PangoAttribute* attribute = pango_attr_iterator_get(iterator.gobj(), PANGO_ATTR_FOREGROUND);
            if (attribute != nullptr) {
                // Foreground attributes are stored as PangoAttrColor, whose first member is the
                // PangoAttribute, so the cast is valid for the type asked for above. Channels have
                // 16 bits: 0.85 of 65535 is 55704.75, rounded to 55705.
                const PangoColor colour = reinterpret_cast<PangoAttrColor*>(attribute)->color;
                coloured = colour.red == 55705 && colour.green == 55705 && colour.blue == 55705;
            }
        } while (iterator.next());
        EXPECT_TRUE(coloured) << text;
        // An xalign of 0.5 is centred and 0 is flush left, matching the alignments passed above
        // for the button and the check box.
        EXPECT_FLOAT_EQ(label->get_xalign(), button == &tracked() ? 0.5F : 0.0F);
    }
}
