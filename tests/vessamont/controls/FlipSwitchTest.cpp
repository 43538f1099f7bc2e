// The switch: its model (geometry, looks, the press state machine, refreshes), and the widget on a
// real X screen under a real pointer, with a test clock for its animation.
#include <gtest/gtest.h>

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <vector>

#include "Vessamont_Connect/controls/FlipSwitch.h"
#include "Vessamont_Connect/controls/FlipSwitchModel.h"
#include "support/GtkTestDisplay.h"
#include "support/MainLoop.h"
#include "support/XClient.h"

using testsupport::GtkTestDisplay;
using testsupport::Rgb;
using namespace vessamont;

namespace {

// A 50 x 30 switch with the defaults that records its refreshes and actions.
struct RecordedSwitch {
    RecordedSwitch() {
        model.onTransaction = [this](const LayerTransaction& t) {
            if (!t.disableActions) {
                transactions.push_back(t);
            }
        };
        model.onContentsAnimation = [this](const ContentsAnimation& a) { icons.push_back(a); };
        model.action = [this] { ++actions; };
    }
    void drag(double x, int times = 1) {
        for (int i = 0; i < times; ++i) {
            model.mouseDragged({x, 15});
        }
    }
    void clear() {
        transactions.clear();
        icons.clear();
        actions = 0;
    }
    FlipSwitchModel model{Size{50, 30}};
    std::vector<LayerTransaction> transactions;
    std::vector<ContentsAnimation> icons;
    int actions = 0;
};

void expectRect(const Rect& actual, const Rect& wanted) {
    EXPECT_NEAR(actual.x, wanted.x, 1e-3);
    EXPECT_NEAR(actual.y, wanted.y, 1e-3);
    EXPECT_NEAR(actual.width, wanted.width, 1e-3);
    EXPECT_NEAR(actual.height, wanted.height, 1e-3);
}

} // namespace

TEST(FlipSwitchModelTest, KnobGeometryAndLayerTree) {
    RecordedSwitch s;
    const auto& m = s.model;
    expectRect(m.knobLayer().frame, {1, 1, 28, 28});
    EXPECT_DOUBLE_EQ(m.knobLayer().cornerRadius, 14);
    EXPECT_DOUBLE_EQ(m.backgroundLayer().cornerRadius, 15);
    EXPECT_DOUBLE_EQ(m.backgroundLayer().borderWidth, 1.0);
    EXPECT_EQ(*m.knobLayer().backgroundColor, Color::sRGB(0.29, 0.29, 0.29, 1.0));
    EXPECT_EQ(m.knobLayer().shadowOffset, (Point{0, -2}));
    EXPECT_DOUBLE_EQ(m.knobLayer().shadowRadius, 1.0);
    EXPECT_FLOAT_EQ(m.knobLayer().shadowOpacity, 0.3F);
    // Defaults keep their makers' spaces.
    EXPECT_EQ(m.tintColor(), Color::calibratedRGB(0.27, 0.86, 0.36, 1.0));
    EXPECT_EQ(m.disabledBorderColor(), Color::calibratedWhite(0, 0.2));
    EXPECT_EQ(m.backgroundLayer().borderColor, Color::calibratedWhite(0, 0.2));
    EXPECT_EQ(m.backgroundLayer().backgroundColor, Color::clear());
    // Made in code, the icon layer keeps a zero size.
    expectRect(m.iconLayer().frame, {0, 0, 0, 0});

    s.model.setOn(true, false);
    expectRect(m.knobLayer().frame, {21, 1, 28, 28});
    EXPECT_EQ(m.backgroundLayer().backgroundColor, m.tintColor());

    // The knob's width follows the ratios: wider with the button up, narrower while held.
    struct Case {
        bool on;
        bool held;
        double width;
    };
    for (const Case c : {Case{false, false, 48 / 1.38}, Case{false, true, 48 / 1.6180339875},
                         Case{true, false, 48 / 1.38}, Case{true, true, 48 / 1.6180339875}}) {
        RecordedSwitch r;
        r.model.ignoreRatio = false;
        r.model.layoutLayers();
        r.model.setOn(c.on, false);
        if (c.held) {
            r.model.mouseDown();
        }
        const Rect knob = r.model.knobLayer().frame;
        EXPECT_NEAR(knob.width, c.width, 1e-9) << c.on << c.held;
        EXPECT_NEAR(knob.x, c.on ? 50 - c.width - 1 : 1, 1e-9) << c.on << c.held;
    }
    EXPECT_NEAR(48 / 1.38, 34.783, 1e-3);
    EXPECT_NEAR(48 / 1.6180339875, 29.666, 1e-3);

    // A size change lays out at once.
    s.model.setFrameSize({80, 40});
    expectRect(m.knobLayer().frame, {41, 1, 38, 38});
    EXPECT_DOUBLE_EQ(m.backgroundLayer().cornerRadius, 20);
}

TEST(FlipSwitchModelTest, PressesDragsAndTheirActions) {
    struct Step {
        const char* name;
        bool startOn;
        std::vector<double> drags; // x of each drag event between press and release
        bool endOn;
        int actions;
    };
    const Step steps[] = {
        {"a click toggles", false, {}, true, 1},
        {"a click toggles back", true, {}, false, 1},
        {"three drags are still a click", false, {5, 5, 5}, true, 1},
        {"the fourth drag decides", false, {5, 5, 5, 45, 5, 5}, true, 1},
        {"drags after the fourth do not count", false, {45, 45, 45, 5, 45, 45, 45}, false, 0},
        {"back to the start side sends nothing", true, {45, 45, 45, 45}, true, 0},
        {"exactly half is off", true, {25, 25, 25, 25}, false, 1},
        {"just past half is on", false, {25.5, 25.5, 25.5, 25.5}, true, 1},
    };
    for (const Step& step : steps) {
        RecordedSwitch s;
        s.model.setOn(step.startOn, false);
        s.clear();
        s.model.mouseDown();
        EXPECT_TRUE(s.model.isActive());
        for (double x : step.drags) {
            s.drag(x);
        }
        s.model.mouseUp();
        EXPECT_EQ(s.model.isOn, step.endOn) << step.name;
        EXPECT_EQ(s.actions, step.actions) << step.name;
        EXPECT_FALSE(s.model.isActive() || s.model.hasDragged() || s.model.isDraggingTowardsOn()) << step.name;
        EXPECT_EQ(s.model.dragEvents(), 0) << step.name;
        // One refresh per press, one per handled drag step, one per release.
        EXPECT_EQ(s.transactions.size(), 2 + step.drags.size() / 4) << step.name;
        EXPECT_EQ(s.transactions.back().timing, TimingFunction::defaultCurve()) << step.name;
        EXPECT_DOUBLE_EQ(s.transactions.back().duration, 0.4) << step.name;
        if (step.drags.size() >= 4) {
            EXPECT_EQ(s.transactions[1].timing, TimingFunction::overshoot()) << step.name;
        }
        EXPECT_EQ(s.icons.size(), s.transactions.size()) << step.name;
        EXPECT_DOUBLE_EQ(s.icons.back().duration, 0.5) << step.name;
        EXPECT_EQ(s.icons.back().keyPath, "contents");
    }
}

TEST(FlipSwitchModelTest, RefreshesOfSetOnStateAndDuration) {
    RecordedSwitch s;
    s.clear();
    s.model.setOn(false, true);
    EXPECT_TRUE(s.transactions.empty());
    EXPECT_TRUE(s.icons.empty());
    s.model.setOn(true, true);
    ASSERT_EQ(s.transactions.size(), 1u);
    EXPECT_DOUBLE_EQ(s.transactions[0].duration, 0.4);
    EXPECT_EQ(s.actions, 0);

    s.clear();
    s.model.setState(true); // the same value: still one refresh, without animation
    ASSERT_EQ(s.transactions.size(), 1u);
    EXPECT_DOUBLE_EQ(s.transactions[0].duration, 0.0);
    EXPECT_TRUE(s.model.isOn);

    s.clear();
    s.model.animationDuration = 0;
    s.model.setOn(false, true);
    ASSERT_EQ(s.transactions.size(), 1u);
    EXPECT_DOUBLE_EQ(s.transactions[0].duration, 0.0);
    ASSERT_EQ(s.icons.size(), 1u);
    EXPECT_DOUBLE_EQ(s.icons[0].duration, 0.5);

    // The two stored-only colours refresh and change nothing drawn.
    s.clear();
    const Layer knobBefore = s.model.knobLayer();
    s.model.setKnobBackgroundColor(Color::sRGB(1, 0, 0, 1));
    s.model.setInactiveBackgroundColor(Color::sRGB(0, 0, 1, 1));
    EXPECT_EQ(s.transactions.size(), 2u);
    EXPECT_EQ(s.model.knobLayer().backgroundColor, knobBefore.backgroundColor);
    EXPECT_EQ(s.transactions[1].fill, Color::clear());

    // ignoreRatio shows only at the next refresh or layout.
    s.model.ignoreRatio = false;
    expectRect(s.model.knobLayer().frame, {1, 1, 28, 28});
    s.model.layoutLayers();
    EXPECT_NEAR(s.model.knobLayer().frame.width, 48 / 1.38, 1e-9);
}

TEST(FlipSwitchModelTest, ADisabledSwitchFadesAndIgnoresEventsWhileTheCounterCounts) {
    RecordedSwitch s;
    s.model.ignoreRatio = false;
    s.clear();
    s.model.setEnabled(false);
    ASSERT_EQ(s.transactions.size(), 1u);
    EXPECT_DOUBLE_EQ(s.transactions[0].duration, 0.4);
    EXPECT_EQ(s.transactions[0].rootOpacity, 0.5F);
    EXPECT_EQ(s.transactions[0].knobShadowColor, Color::clear());

    s.model.mouseDown();
    EXPECT_FALSE(s.model.isActive());
    s.drag(45, 3);
    EXPECT_EQ(s.model.dragEvents(), 3);
    s.drag(45);
    EXPECT_EQ(s.model.dragEvents(), 0);
    EXPECT_FALSE(s.model.hasDragged());
    s.model.mouseUp();
    EXPECT_FALSE(s.model.isOn);
    EXPECT_EQ(s.actions, 0);

    // Disabled while held: the press stays, with its narrower knob, until a release is handled.
    s.model.setEnabled(true);
    s.model.mouseDown();
    s.model.setEnabled(false);
    s.model.mouseUp();
    EXPECT_TRUE(s.model.isActive());
    EXPECT_NEAR(s.model.knobLayer().frame.width, 48 / 1.6180339875, 1e-9);
    s.model.setEnabled(true);
    s.model.mouseUp();
    EXPECT_FALSE(s.model.isActive());
    EXPECT_TRUE(s.model.isOn);
    EXPECT_EQ(s.actions, 1);
    EXPECT_EQ(s.transactions.back().rootOpacity, 1.0F);
    EXPECT_EQ(s.transactions.back().knobShadowColor, Color::black());

    // Locked: the same, without the fade.
    s.model.lockInteraction = true;
    s.model.mouseDown();
    s.model.mouseUp();
    EXPECT_TRUE(s.model.isOn);
}

TEST(FlipSwitchModelTest, TimingCurvesRunFromZeroToOneAndTheDragCurveOvershoots) {
    for (const TimingFunction& curve : {TimingFunction::defaultCurve(), TimingFunction::overshoot()}) {
        EXPECT_NEAR(curve.valueAt(0), 0, 1e-9);
        EXPECT_NEAR(curve.valueAt(1), 1, 1e-9);
    }
    double highest = 0;
    for (int i = 0; i <= 100; ++i) {
        highest = std::max(highest, TimingFunction::overshoot().valueAt(i / 100.0));
    }
    EXPECT_GT(highest, 1.05);
    EXPECT_GT(TimingFunction::defaultCurve().valueAt(0.5), 0.75); // ease: fast start, slow end
}

TEST(FlipSwitchModelTest, AwakeFromNibPlacesTheOffIconCentredInTheKnob) {
    if (!GtkTestDisplay::start()) {
        GTEST_SKIP() << "no private X display (Xvfb) available";
    }
    RecordedSwitch s;
    auto off = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 10, 8);
    auto on = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 10, 8);
    s.model.setInactiveIcon(off);
    s.model.setActiveIcon(on);
    expectRect(s.model.iconLayer().frame, {0, 0, 0, 0});
    s.model.awakeFromNib();
    expectRect(s.model.iconLayer().frame, {9, 10, 10, 8});
    EXPECT_EQ(s.model.iconLayer().contents, off);
    s.clear();
    s.model.setOn(true, true);
    ASSERT_EQ(s.icons.size(), 1u);
    EXPECT_EQ(s.icons[0].from, off);
    EXPECT_EQ(s.icons[0].to, on);
    EXPECT_EQ(s.model.iconLayer().contents, on);
}

class FlipSwitchOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GtkTestDisplay::start()) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
        pointer = std::make_unique<testsupport::XClient>(GtkTestDisplay::name());
        ASSERT_TRUE(pointer->connected());
        pointer->moveTo(1270, 790);
        window = std::make_unique<Gtk::Window>();
        window->override_background_color(Gdk::RGBA("rgb(255,255,255)"));
        window->move(0, 0);
        box = std::make_unique<Gtk::Box>();
        flip = std::make_unique<FlipSwitch>();
        flip->set_size_request(50, 30);
        flip->set_margin_start(20);
        flip->set_margin_end(20);
        flip->set_margin_top(20);
        flip->set_margin_bottom(20);
        flip->setClock([this] { return clock; });
        flip->setAction([this](FlipSwitch&) { ++actions; });
        box->pack_start(*flip, false, false, 0);
        window->add(*box);
        ASSERT_TRUE(GtkTestDisplay::showAndWaitForDraw(*window));
    }
    void TearDown() override {
        flip.reset();
        box.reset();
        window.reset();
    }
    Rgb at(int x, int y) { return GtkTestDisplay::screenPixel(*flip, x, y); }
    // A real click of the X server's pointer in the switch's middle.
    void clickSwitchCentre() {
        const auto point = GtkTestDisplay::screenPoint(*flip, 25, 15);
        pointer->click(point.x, point.y);
    }
    void redraw() {
        flip->queue_draw();
        ASSERT_TRUE(GtkTestDisplay::waitForDraw(*window));
    }
    // The x of the knob's middle row where the knob's grey starts, from the screen.
    int knobLeftEdge() {
        for (int x = 0; x < 50; ++x) {
            if (testsupport::near(at(x, 15), knobGrey, 2)) {
                return x;
            }
        }
        return -1;
    }

    // The knob's edge lies inside a point; at scale 2 the pixel read for a point is its first half,
    // so the partly covered column may already count: one point of leeway there.
    void expectKnobMovedBy20(int offEdge) {
        const int leeway = flip->get_scale_factor() > 1 ? 1 : 0;
        EXPECT_NEAR(knobLeftEdge(), offEdge + 20, leeway);
    }

    double clock = 100.0;
    int actions = 0;
    const Rgb knobGrey = testsupport::eightBit(0.29, 0.29, 0.29);
    std::unique_ptr<testsupport::XClient> pointer;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<Gtk::Box> box;
    std::unique_ptr<FlipSwitch> flip;
};

TEST_F(FlipSwitchOnScreenTest, ARealClickTogglesOnceAndTheKnobMovesWithTheClock) {
    GtkTestDisplay::saveScreenshot(*window, "flip-switch-off");
    EXPECT_TRUE(testsupport::near(at(15, 15), knobGrey, 2)) << testsupport::describe(at(15, 15));
    EXPECT_EQ(at(40, 15), (Rgb{255, 255, 255})); // the off pill is clear
    const int offEdge = knobLeftEdge();
    EXPECT_TRUE(offEdge == 1 || offEdge == 2) << offEdge; // the first column is partly covered

    clickSwitchCentre();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return flip->isOn(); }));
    testsupport::runMainUntilIdle();
    EXPECT_EQ(actions, 1);

    // Half way through the 0.4 s: the knob lies between its ends.
    clock += 0.2;
    redraw();
    const int middle = knobLeftEdge();
    EXPECT_GT(middle, offEdge + 2);
    EXPECT_LT(middle, offEdge + 18);
    // At the end: on its final frame, the tint in the pill.
    clock += 0.2;
    redraw();
    GtkTestDisplay::saveScreenshot(*window, "flip-switch-on");
    expectKnobMovedBy20(offEdge);
    EXPECT_TRUE(testsupport::near(at(35, 15), knobGrey, 2));
    const Rgb tint = testsupport::eightBit(0.27, 0.86, 0.36);
    EXPECT_TRUE(testsupport::near(at(8, 15), tint, 2)) << testsupport::describe(at(8, 15));
    // The icon's cross-fade lasts 0.5 s, whatever the switch's duration.
    EXPECT_TRUE(flip->isAnimating());
    clock += 0.1;
    EXPECT_FALSE(flip->isAnimating());
    EXPECT_EQ(actions, 1);
}

TEST_F(FlipSwitchOnScreenTest, DisabledIsDrawnAtHalfOpacity) {
    flip->setOn(true, false);
    redraw();
    const Rgb tint = testsupport::eightBit(0.27, 0.86, 0.36);
    ASSERT_TRUE(testsupport::near(at(8, 15), tint, 2));
    flip->model().setEnabled(false);
    clock += 0.4;
    redraw();
    // Half of the tint over the white window.
    const Rgb half{(tint.red + 255) / 2, (tint.green + 255) / 2, (tint.blue + 255) / 2};
    EXPECT_TRUE(testsupport::near(at(8, 15), half, 2)) << testsupport::describe(at(8, 15));
    GtkTestDisplay::saveScreenshot(*window, "flip-switch-disabled");
}

// Only the left button drags, as only it presses and releases: a drag with another button left
// the press state "dragging" with no release to end it, so the next click set the drag's side.
TEST_F(FlipSwitchOnScreenTest, OnlyALeftButtonDragMovesTheKnob) {
    const int offEdge = knobLeftEdge();
    ASSERT_TRUE(offEdge == 1 || offEdge == 2) << offEdge;
    int presses = 0;
    int motions = 0;
    int releases = 0;
    // Counted before the switch's own handlers, which take every event.
    flip->signal_button_press_event().connect(
        [&](GdkEventButton*) {
            ++presses;
            return false;
        },
        false);
    flip->signal_motion_notify_event().connect(
        [&](GdkEventMotion*) {
            ++motions;
            return false;
        },
        false);
    flip->signal_button_release_event().connect(
        [&](GdkEventButton*) {
            ++releases;
            return false;
        },
        false);
    const auto at = [&](int x) { return GtkTestDisplay::screenPoint(*flip, x, 15); };
    // From the off side to the on side in single moves, each handled before the next, so that no
    // two are merged: eight drag events, the fourth and the eighth handled.
    const auto drag = [&](int button) {
        pointer->moveTo(at(5).x, at(5).y);
        testsupport::runMainUntilIdle();
        const int pressed = presses;
        pointer->pressButton(button);
        ASSERT_TRUE(testsupport::runMainUntil([&] { return presses > pressed; }));
        for (int to : {10, 15, 20, 25, 30, 35, 40, 45}) {
            const int moved = motions;
            pointer->moveTo(at(to).x, at(to).y);
            ASSERT_TRUE(testsupport::runMainUntil([&] { return motions > moved; })) << to;
        }
        const int released = releases;
        pointer->releaseButton(button);
        ASSERT_TRUE(testsupport::runMainUntil([&] { return releases > released; }));
        testsupport::runMainUntilIdle();
    };

    drag(3);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(flip->model().hasDragged());
    EXPECT_FALSE(flip->isOn());
    EXPECT_EQ(actions, 0);
    clock += 0.4;
    redraw();
    EXPECT_EQ(knobLeftEdge(), offEdge);

    drag(1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(flip->isOn());
    EXPECT_EQ(actions, 1);
    clock += 0.4;
    redraw();
    expectKnobMovedBy20(offEdge);
}

// Keyboard and assistive technology: a click gives the switch focus, Space and Return flip it and
// send the action as a click does, focus is drawn as a ring, and its accessible is a toggle button
// whose "checked" state follows the value.
TEST_F(FlipSwitchOnScreenTest, ItTakesFocusTogglesFromTheKeyboardAndIsACheckedToggleButton) {
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(flip->gobj()));
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_TOGGLE_BUTTON);
    const auto checked = [&] {
        AtkStateSet* states = atk_object_ref_state_set(accessible);
        const bool result = atk_state_set_contains_state(states, ATK_STATE_CHECKED);
        EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_CHECKABLE));
        EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_FOCUSABLE));
        g_object_unref(states);
        return result;
    };
    EXPECT_FALSE(checked());
    std::vector<bool> announced;
    const gulong handler = g_signal_connect(
        accessible, "state-change::checked",
        G_CALLBACK(+[](AtkObject*, gchar*, gboolean value, gpointer data) {
            static_cast<std::vector<bool>*>(data)->push_back(value != FALSE);
        }),
        &announced);

    // A click makes it the focused control (it accepts first responder).
    clickSwitchCentre();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return flip->isOn() && flip->has_focus(); }));
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(checked());
    // Focused by the pointer: no ring.
    clock += 1.0;
    redraw();
    const Rgb clicked = at(0, 15);

    // The keyboard: Space flips it back, Return flips it again; each sends the action once.
    window->get_window()->focus(GDK_CURRENT_TIME);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return window->has_toplevel_focus(); }));
    pointer->typeKey(GDK_KEY_space);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return !flip->isOn(); }));
    EXPECT_EQ(actions, 2);
    EXPECT_FALSE(checked());
    pointer->typeKey(GDK_KEY_Return);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return flip->isOn(); }));
    EXPECT_EQ(actions, 3);
    EXPECT_EQ(announced, (std::vector<bool>{true, false, true}));

    // Used from the keyboard, the focus shows as a ring at the switch's edge.
    clock += 1.0;
    redraw();
    GtkTestDisplay::saveScreenshot(*window, "flip-switch-focused");
    EXPECT_TRUE(testsupport::near(at(0, 15), testsupport::eightBit(VessaMontColors::accentBlue().red,
                                                                   VessaMontColors::accentBlue().green,
                                                                   VessaMontColors::accentBlue().blue), 8))
        << "no focus ring: " << testsupport::describe(at(0, 15)) << ", after the click "
        << testsupport::describe(clicked);
    EXPECT_FALSE(testsupport::near(clicked, at(0, 15), 8)) << "a ring already after the click";
    g_signal_handler_disconnect(accessible, handler);
}
