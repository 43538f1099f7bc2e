// The main and welcome windows, the main window's storyboard scene and the weekday of a date text.
#include <gtest/gtest.h>

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gtkmm/window.h>

#include "Vessamont_Connect/controls/VessaMontColors.h"
#include "Vessamont_Connect/shell/AppDelegate.h"
#include "Vessamont_Connect/shell/KivoInterfaceStrings.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"
#include "Vessamont_Connect/shell/MainWindowController.h"
#include "Vessamont_Connect/shell/WelcomeWindowController.h"
#include "support/GtkTestDisplay.h"
#include "support/MainLoop.h"

using testsupport::GtkTestDisplay;
using vessamont::AppDelegate;

// Days count from 1 for Sunday to 7 for Saturday, so Monday 2021-01-04 gives 2. A text counts when
// year, month and day name a real date and nothing surrounds them: 2021-1-3 passes with short
// fields, while a trailing blank, a time or a sign gives nullopt. 2023-02-29 is refused and
// 2024-02-29 taken, as 2024 is a leap year.
TEST(DayOfWeekTest, WeekdayOfARealGregorianDateOnly) {
    struct Case {
        const char* text;
        std::optional<int> weekday;
    };
    const Case cases[] = {
        {"2021-01-03", 1},  // a Sunday
        {"2021-01-09", 7},  // a Saturday
        {"2021-01-04", 2},
        {"2024-02-29", 5},  // a leap day
        {"2000-03-01", 4},
        {"1900-01-01", 2},
        {"2021-1-3", 1},    // the pattern's fields take fewer digits as well
        {"03.01.2021", std::nullopt},
        {"2021-02-30", std::nullopt},
        {"2023-02-29", std::nullopt},
        {"2021-13-01", std::nullopt},
        {"2021-00-10", std::nullopt},
        {"2021-01-00", std::nullopt},
        {"2021-01-03 ", std::nullopt},
        {" 2021-01-03", std::nullopt},
        {"2021-01-03T00:00", std::nullopt},
        {"2021--01-03", std::nullopt},
        {"-2021-01-03", std::nullopt},
        {"2021-+1-03", std::nullopt},
        {"99999999999999999999-01-03", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes in the message make a leading or trailing blank of a failing text visible.
        EXPECT_EQ(AppDelegate::dayOfWeek(c.text), c.weekday) << '"' << c.text << '"';
    }
}

TEST(DayOfWeekTest, NoTimeZoneMovesTheWeekday) {
    // Places where midnight of the date falls on another day in UTC, and a day of a clock change.
    for (const char* zone : {"Pacific/Kiritimati", "Pacific/Pago_Pago", "America/Sao_Paulo", "Europe/Berlin"}) {
        setenv("TZ", zone, 1);
        // Makes the C library take over the changed TZ before the dates are computed. Of the two
        // Sundays below, 2021-03-28 is the one on which Berlin moves to summer time.
        tzset();
        EXPECT_EQ(AppDelegate::dayOfWeek("2021-01-03"), 1) << zone;
        EXPECT_EQ(AppDelegate::dayOfWeek("2021-03-28"), 1) << zone;
    }
    // The zone belongs to the whole process, so it is removed for the tests that follow.
    unsetenv("TZ");
    tzset();
}

TEST(KivoInterfaceStringsTest, TheFiveTextsStandAsWritten) {
    using vessamont::KivoInterfaceStrings;
    EXPECT_EQ(KivoInterfaceStrings::invalidIpAddress(), "Error the entered ip address in invalid");
    EXPECT_EQ(KivoInterfaceStrings::noIpAddressEntered(), "Error there is no ip addressed entered");
    EXPECT_EQ(KivoInterfaceStrings::noSelectedInterface(), "Error there is no selected network interface");
    EXPECT_EQ(KivoInterfaceStrings::newerVersionAvailable(), "A newer version of Vessamont available");
    EXPECT_EQ(KivoInterfaceStrings::downloadLatestVersion(),
              "Go to the Orrenfell support portal to download the latest version.");
    // Same address on both calls: the text is one lasting object returned by reference, so a
    // caller may keep the reference.
    EXPECT_EQ(&KivoInterfaceStrings::invalidIpAddress(), &KivoInterfaceStrings::invalidIpAddress());
}

class AppWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the window tests below can rely on
        // a display.
        if (!GtkTestDisplay::start()) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
    }
};

TEST_F(AppWindowsTest, WelcomeWindowOnceLoadedIsCentredAndTheActiveWindow) {
    // Another of our windows holds the focus first.
    Gtk::Window other;
    other.set_default_size(100, 100);
    other.move(0, 0);
    ASSERT_TRUE(GtkTestDisplay::showAndWaitForDraw(other));
    // With the focus known to be elsewhere, an active welcome window proves that it took the focus
    // rather than got it for want of another.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return other.is_active(); }));

    vessamont::WelcomeWindowController controller;
    EXPECT_EQ(controller.windowNibName(), "WelcomeWindowController");
    EXPECT_FALSE(controller.isWindowLoaded());
    // The first request loads the window: isWindowLoaded is false before it, and afterwards the
    // window is there and already visible with no separate show.
    platform::Window* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(testsupport::runMainUntil([&] { return window->isKeyWindow(); }))
        << "the welcome window never became the active window";
    EXPECT_FALSE(other.is_active());
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window->window()));
    GtkTestDisplay::saveScreenshot(window->window(), "welcome-window");

    Gdk::Rectangle area;
    // The work area leaves out panels and docks, so the centre is that of the free space and not
    // of the full monitor.
    Gdk::Display::get_default()->get_monitor(0)->get_workarea(area);
    int x = 0;
    int y = 0;
    window->window().get_window()->get_root_origin(x, y);
    const int width = window->window().get_window()->get_width();
    const int height = window->window().get_window()->get_height();
    // Integer halves drop a remainder, so a centre may be off by one: a width of 401 counts as
    // 200.
    EXPECT_NEAR(x + width / 2, area.get_x() + area.get_width() / 2, 1);
    EXPECT_NEAR(y + height / 2, area.get_y() + area.get_height() / 2, 1);
}

TEST_F(AppWindowsTest, ShowMainWindowStoresAndShowsTheControllerOfTheMainScene) {
    AppDelegate delegate;
    EXPECT_EQ(delegate.mainWindowController(), nullptr);
    delegate.showMainWindow();
    auto controller = delegate.mainWindowController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->windowNibName(), "Vessamont");
    EXPECT_EQ(controller->sceneIdentifier(), "mainWindow");
    // Compares addresses: the controller must come from the shared storyboard, not from a copy.
    EXPECT_EQ(controller->storyboard(), &vessamont::MainStoryboard::storyboard());
    platform::Window* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(window->window()));
    GtkTestDisplay::saveScreenshot(window->window(), "main-window");
    // Its content is the dark home view.
    const auto dark = vessamont::VessaMontColors::gray09();
    // Reads a pixel near the corner of the view from the screen and compares it with the colour
    // scaled to eight bits, so it checks what was drawn and not a property.
    const auto seen = GtkTestDisplay::screenPixel(window->contentViewController()->view(), 10, 10);
    EXPECT_TRUE(testsupport::near(seen, testsupport::eightBit(dark.red, dark.green, dark.blue)))
        << testsupport::describe(seen);

    // A second call makes a new controller, as the storyboard makes a new one per scene request.
    delegate.showMainWindow();
    EXPECT_NE(delegate.mainWindowController(), controller);
}
