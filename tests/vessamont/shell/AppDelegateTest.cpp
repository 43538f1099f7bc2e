/*
 * Launches the application delegate on a private X display and session bus and drives it as a user
 * or another program would: by focus changes, tray clicks, menu entries and bus names. The main
 * loop does not run by itself; the test thread is the main thread and turns the GLib context
 * through pump and pumpUntil. launch() brings a delegate to a settled state, popover focused and
 * launch steps done, and a launched delegate is ended with applicationWillTerminate. User
 * defaults, log file and display are shared by the whole process, so tests store the values they
 * depend on.
 */
#include "Vessamont_Connect/shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <thread>

#include "KivoClientKit/Logger.h"
#include "KivoClientKit/SpotlightController.h"
#include "Platform/desktop/Application.h"
#include "Platform/desktop/DesktopStatusItem.h"
#include "Platform/desktop/LoginItems.h"
#include "Platform/desktop/ModalAlert.h"
#include "Platform/desktop/StatusMenu.h"
#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Platform/runtime/UserDefaults.h"
#include "Platform/web/ScriptableWebView.h"
#include "Vessamont_Connect/discovery/NetworkInterfaces.h"
#include "Vessamont_Connect/native/NativePanesViewController.h"
#include "Vessamont_Connect/native/SetupEnvironment.h"
#include "Vessamont_Connect/native/SetupViewController.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shares/StartUp.h"
#include "Vessamont_Connect/shell/HomeViewController.h"
#include "Vessamont_Connect/shell/Notifications.h"
#include "support/AlertDismisser.h"
#include "support/FakeToolbox.h"
#include "support/PrivateDisplay.h"
#include "support/PrivateSessionBus.h"
#include "support/RecordingWebView.h"
#include "support/StatusNotifierWatcher.h"
#include <future>
#include "support/TestEnvironment.h"
#include "support/XClient.h"

using namespace std::chrono_literals;
using testsupport::TestEnvironment;
using vessamont::AppDelegate;

namespace {

// Turns the loop for the full time, whatever happens. Used before checks that something did not
// happen, such as a second post, so that it has the time to show up.
void pump(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Turns the loop until `done` holds and returns true, or false once the timeout has passed. `done`
// is asked before the first turn, so a condition already met costs no wait, and it runs on the
// calling thread, so it may read widgets.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Drains the logger first, so lines still on their way are in the text. The file also holds the
// lines of earlier tests in the process; a test that must tell them apart searches from an offset.
std::string logText() {
    kivo::Logger::shared().drain();
    return TestEnvironment::readFile(TestEnvironment::home() + "/.vessamont.log");
}

// Notes when the web server's did-start callback reached the delegate.
class TimedAppDelegate : public AppDelegate {
public:
    // The time is taken before the base class acts, so the delay checked later counts from the
    // moment the server reported its start.
    void webServerDidStart(vessamont::WebServer& server) override {
        ++didStartCalls;
        didStartAt = std::chrono::steady_clock::now();
        AppDelegate::webServerDidStart(server);
    }
    int didStartCalls = 0;
    std::chrono::steady_clock::time_point didStartAt;
};

class AppDelegateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A session bus of its own: which programs run (the launcher) is what these tests set.
        sessionBus = testsupport::PrivateSessionBus::start().release();
        display = testsupport::PrivateDisplay::start().release();
        if (display == nullptr) {
            return;
        }
        // Set before GTK is initialised, which opens the display named here. If that fails,
        // `display` goes back to null and SetUp skips each test.
        setenv("DISPLAY", display->name().c_str(), 1);
        if (!gtk_init_check(nullptr, nullptr)) {
            delete display;
            display = nullptr;
            return;
        }
        // GTK was initialised through its C interface, so the gtkmm wrappers need their own set-up
        // before a gtkmm widget is made.
        Gtk::Main::init_gtkmm_internals();
        const std::string resources = TestEnvironment::makeTempDir("resources");
        TestEnvironment::writeFile(resources + "/build/index.html", "<html>front end</html>");
        std::filesystem::copy_file(std::string(VESSAMONT_SOURCE_DIR) +
                                       "/Vessamont_Connect/resources/VessamontMenuBar.png",
                                   resources + "/VessamontMenuBar.png");
        setenv("VESSAMONT_RESOURCES", resources.c_str(), 1);
    }


    void SetUp() override {
        if (display == nullptr) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
        platform::UserDefaults::standard()->remove("launchOnStartup");
    }

    // Launches as the application object does and waits until the popover has the focus.
    void launch(AppDelegate& delegate) {
        // A failed ASSERT ends this helper, not the test that called it. The focus wait at the end
        // matters to the outside-click tests: focus can only be seen to leave a popover that had
        // it.
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching();
        ASSERT_TRUE(delegate.popOver()->isShown());
        // Hand-over, start-up flag and banner run on the launch's own queue.
        ASSERT_TRUE(delegate.waitForLaunchSteps(10s)) << "the launch steps never finished";
        ASSERT_TRUE(pumpUntil([&] { return delegate.popOver()->window().is_active(); }))
            << "the popover never got the focus";
    }

    static testsupport::PrivateDisplay* display;
    static testsupport::PrivateSessionBus* sessionBus; // lives as long as the process
};

testsupport::PrivateDisplay* AppDelegateTest::display = nullptr;
testsupport::PrivateSessionBus* AppDelegateTest::sessionBus = nullptr;

// The distributed notifications this process posts, as the bus delivers them back.
class PostedNotifications {
public:
    // g_bus_get_sync hands out the connection shared by the process, so signals the delegate sends
    // over it carry the unique name kept in own_.
    PostedNotifications() {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        own_ = g_dbus_connection_get_unique_name(bus_);
        // No sender is given, so signals of other programs come in too and the callback sorts them
        // out by own_. It runs when the main context turns, hence `received` fills up only while a
        // test pumps.
        subscription_ = g_dbus_connection_signal_subscribe(
            bus_, nullptr, "com.vessamont.DistributedNotificationCenter", "Notification",
            "/com/vessamont/DistributedNotificationCenter", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                auto* self = static_cast<PostedNotifications*>(data);
                const gchar* name = nullptr;
                const gchar* object = nullptr;
                // &s borrows the strings from the message; emplace_back copies them into the list
                // before the message goes.
                g_variant_get(parameters, "(&s&s)", &name, &object);
                if (sender != nullptr && self->own_ == sender) {
                    self->received.emplace_back(name, object);
                }
            },
            this, nullptr);
    }
    ~PostedNotifications() {
        // Unsubscribed first, as the callback holds a bare pointer to this object. Then the names
        // go, so the next case starts without a running launcher.
        g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        for (guint id : owned_) {
            g_bus_unown_name(id);
        }
        g_object_unref(bus_);
    }
    // Owns the name on the bus as a running program does.
    void own(const std::string& name) {
        // The bus grants a name asynchronously, so the loop is turned until the grant arrives; a
        // launch that follows then finds the name owned.
        bool acquired = false;
        owned_.push_back(g_bus_own_name_on_connection(
            bus_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr,
            &acquired, nullptr));
        pumpUntil([&] { return acquired; });
    }

    std::vector<std::pair<std::string, std::string>> received;

private:
    GDBusConnection* bus_ = nullptr;
    std::string own_;
    guint subscription_ = 0;
    std::vector<guint> owned_;
};

TEST_F(AppDelegateTest, LaunchRegistersFallbacksShowsThePopoverAndAnnouncesTheServerOnce) {
    auto defaults = platform::UserDefaults::standard();
    // Values chosen to differ from what the launch provides: a stored 12 must survive, a stored
    // false must turn true, and the absent showVolumes must come from the fallback.
    defaults->set("serverid", 12);
    defaults->set("startupWithAutomount", false);
    defaults->remove("showVolumes");

    int posted = 0;
    std::string postedUrl;
    const void* postedBy = nullptr;
    std::chrono::steady_clock::time_point postedAt;
    auto observation = platform::NotificationCenter::defaultCenter()->addObserver(
        vessamont::kNotificationWebServerStarted, nullptr, [&](const platform::Notification& n) {
            ++posted;
            postedAt = std::chrono::steady_clock::now();
            postedBy = n.object;
            if (const auto* url = platform::userInfoValue<std::string>(n.userInfo, "url")) {
                postedUrl = *url;
            }
        });

    TimedAppDelegate delegate;
    launch(delegate);

    // Fallbacks apply only while nothing is stored, and are never written.
    EXPECT_EQ(defaults->integer("serverid"), 12);
    EXPECT_TRUE(defaults->boolean("lauchAtStartUp"));
    EXPECT_EQ(defaults->string("showVolumes").value_or(""), "allVolumes");
    EXPECT_EQ(TestEnvironment::readFile(defaults->filePath()).find("showVolumes"), std::string::npos);
    EXPECT_TRUE(vessamont::AppData::startupWithAutomount());
    EXPECT_TRUE(delegate.eventMonitorTriggerAction());
    ASSERT_NE(delegate.eventMonitor(), nullptr);
    EXPECT_TRUE(delegate.eventMonitor()->isInstalled());
    EXPECT_TRUE(delegate.statusItem()->hasImage());

    ASSERT_TRUE(pumpUntil([&] { return posted > 0; }));
    EXPECT_EQ(delegate.didStartCalls, 1);
    // The post must come half a second or more after the server's did-start call; the extra second
    // of pumping below would bring a second post to light.
    EXPECT_GE(postedAt - delegate.didStartAt, 500ms);
    EXPECT_EQ(postedUrl, delegate.webserverUrl());
    EXPECT_EQ(postedBy, static_cast<const void*>(&delegate));
    EXPECT_EQ(postedUrl.rfind("http://127.0.0.1:", 0), 0u) << postedUrl;
    pump(1000ms);
    EXPECT_EQ(posted, 1);

    delegate.applicationWillTerminate();
    EXPECT_EQ(delegate.eventMonitor(), nullptr);
    const std::string log = logText();
    EXPECT_NE(log.find("\n\n\n" + std::string(36, '-') + "\nApp Did Finish Launching\n\nVESSAMONT VERSION "),
              std::string::npos)
        << log;
    const auto macos = log.find("\nMACOS VERSION");
    ASSERT_NE(macos, std::string::npos);
    // The label with its leading newline is 14 characters long, so index 14 is the first character
    // of the version: the banner puts no space between them.
    EXPECT_NE(log[macos + 14], ' ');
    EXPECT_NE(log.find(" WebServer initialize\n"), std::string::npos);
    EXPECT_NE(log.find(" WebServer did start\n"), std::string::npos);
    EXPECT_NE(log.find(" VESSAMONT Exiting\n"), std::string::npos);
}

TEST_F(AppDelegateTest, TellsARunningLauncherToQuitOnceWhenLaunchingAtLoginIsOn) {
    struct Case {
        const char* name;
        bool launcherRunning;
        // Stored, not left absent: a write earlier in the process (the settings tests) leaves its
        // value registered as the fallback, so "nothing stored" is not "true" there.
        bool launchOnStartup;
        std::size_t posts;
    };
    const Case cases[] = {
        {"started by the launcher", true, true, 1},
        {"started by hand", false, true, 0},
        {"launching at login off", true, false, 0},
    };
    const std::string launcher = platform::Bundle::main().launcherBundleIdentifier();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults::standard()->set("launchOnStartup", c.launchOnStartup);
        // A login item enabled earlier, to see whether the launch touches it.
        const std::string entry = platform::LoginItems::entryPath(launcher);
        // A known text written beforehand: finding it unchanged shows that a launch with the
        // option off left the login item alone. With the option on, the entry is not checked.
        TestEnvironment::writeFile(entry, "[Desktop Entry]\nExec=/earlier/Bootling\nHidden=false\n");
        // Made anew for each case: its destructor gives the launcher's name back, and `received`
        // starts empty.
        PostedNotifications notifications;
        if (c.launcherRunning) {
            notifications.own(launcher);
        }
        AppDelegate delegate;
        launch(delegate);
        // Two cases expect no post at all, so there is nothing to wait for; half a second is given
        // for an unwanted or repeated one to arrive.
        pump(500ms);
        ASSERT_EQ(notifications.received.size(), c.posts);
        for (const auto& [name, object] : notifications.received) {
            EXPECT_EQ(name, "killLauncher");
            EXPECT_EQ(object, platform::Bundle::main().bundleIdentifier());
        }
        if (!c.launchOnStartup) {
            EXPECT_EQ(TestEnvironment::readFile(entry), "[Desktop Entry]\nExec=/earlier/Bootling\nHidden=false\n");
        }
        delegate.applicationWillTerminate();
    }
}

TEST(OutsideClickHold, HoldsCountAndEachReleasesOnce) {
    // Nothing is launched here: the gate is plain state of the delegate, true only while the flag
    // is set and no hold is out.
    AppDelegate delegate;
    EXPECT_TRUE(delegate.eventMonitorTriggerAction());
    {
        auto hold = delegate.takeOutsideClickHold();
        EXPECT_FALSE(delegate.eventMonitorTriggerAction());
        // The count stays at 1 here, as the moved-from hold has nothing left to release. `other`
        // takes it to 2 and its release back to 1.
        vessamont::OutsideClickHold moved = std::move(hold);
        auto other = delegate.takeOutsideClickHold();
        other.release();
        other.release(); // a second release gives nothing back
        EXPECT_FALSE(delegate.eventMonitorTriggerAction());
        // The new hold is made before the old one goes, so the count runs 1, 2, 1 and never
        // touches 0.
        moved = delegate.takeOutsideClickHold(); // the hold it replaces is released
        EXPECT_FALSE(delegate.eventMonitorTriggerAction());
    } // destroyed: released
    EXPECT_TRUE(delegate.eventMonitorTriggerAction());

    // The flag and the holds both keep the popover open.
    delegate.setEventMonitorTriggerAction(false);
    EXPECT_FALSE(delegate.eventMonitorTriggerAction());
    delegate.setEventMonitorTriggerAction(true);
    EXPECT_TRUE(delegate.eventMonitorTriggerAction());

    // A hold may outlive its delegate.
    vessamont::OutsideClickHold late;
    {
        AppDelegate shortLived;
        late = shortLived.takeOutsideClickHold();
    }
    late.release();
    EXPECT_FALSE(late.isHeld());
}

TEST_F(AppDelegateTest, TheBannerHasItsExactForm) {
    // Made from given values alone, with no launch. Only the line breaks shown are added: the
    // version text follows MACOS VERSION without a space, and nothing ends the last line.
    EXPECT_EQ(AppDelegate::launchBanner("1.2", "7", "Debian 12", "Model: x\nCPUs: 8"),
              "\n\n\n------------------------------------\nApp Did Finish Launching\n\n"
              "VESSAMONT VERSION 1.2 (Build 7)\nMACOS VERSIONDebian 12\nModel: x\nCPUs: 8");
}

TEST_F(AppDelegateTest, FocusMovingToAnotherApplicationClosesThePopoverOnlyWhileTheGateIsOpen) {
    AppDelegate delegate;
    launch(delegate);
    // A second connection to the same X server, so a window of it taking the focus looks like
    // another application to the popover.
    testsupport::XClient other(display->name());
    ASSERT_TRUE(other.connected());

    // Gate closed (a task runs): the popover stays.
    delegate.setEventMonitorTriggerAction(false);
    other.focusOwnWindow();
    // Wait for the focus to be really gone first; only then do the 300 ms say anything about the
    // popover staying open.
    ASSERT_TRUE(pumpUntil([&] { return !delegate.popOver()->window().is_active(); }));
    pump(300ms);
    EXPECT_TRUE(delegate.popOver()->isShown());

    // Gate open again: the next outside click closes it.
    delegate.setEventMonitorTriggerAction(true);
    delegate.showPopover(); // takes the focus back
    ASSERT_TRUE(pumpUntil([&] { return delegate.popOver()->window().is_active(); }));
    other.focusOwnWindow();
    EXPECT_TRUE(pumpUntil([&] { return !delegate.popOver()->isShown(); }));

    // Closed: another outside click changes nothing.
    other.focusOwnWindow();
    pump(200ms);
    EXPECT_FALSE(delegate.popOver()->isShown());
    delegate.applicationWillTerminate();
}

TEST_F(AppDelegateTest, AHeldPopoverStaysOpenUntilItsLastHoldIsReleased) {
    AppDelegate delegate;
    launch(delegate);
    testsupport::XClient other(display->name());
    ASSERT_TRUE(other.connected());

    auto first = delegate.takeOutsideClickHold();
    auto second = delegate.takeOutsideClickHold();
    // Of two holds one is then released, which leaves the count at 1: the open flag alone is not
    // enough to let the outside click close the popover.
    delegate.setEventMonitorTriggerAction(true); // gives way to the holds
    first.release();
    other.focusOwnWindow();
    ASSERT_TRUE(pumpUntil([&] { return !delegate.popOver()->window().is_active(); }));
    pump(300ms);
    EXPECT_TRUE(delegate.popOver()->isShown());

    // With the count at 0 the gate opens, but the focus is already away, so the popover has to get
    // it back before it can lose it again.
    second.release();
    delegate.showPopover();
    ASSERT_TRUE(pumpUntil([&] { return delegate.popOver()->window().is_active(); }));
    other.focusOwnWindow();
    EXPECT_TRUE(pumpUntil([&] { return !delegate.popOver()->isShown(); }));
    delegate.applicationWillTerminate();
}

TEST_F(AppDelegateTest, OpeningThePopoverSendsTheNetworkServicesOnceTheServerRuns) {
    testsupport::FakeToolbox tools;
    tools.install("/usr/sbin/networksetup",
                  {{{"-listallnetworkservices"}, {{"An asterisk (*) denotes that a network service is disabled.\nEthernet\n", 0}}}});
    auto view = std::make_shared<testsupport::RecordingWebView>();
    vessamont::NetworkInterfaces::shared().setWebview(view);
    // "[{" at the start demands a list with at least one entry, so an empty list pushed earlier
    // does not count.
    const auto sent = [&] {
        const auto scripts = view->scripts();
        return std::count_if(scripts.begin(), scripts.end(), [](const std::string& script) {
            return script.rfind("setNetworkInterfaces('[{", 0) == 0 && script.find("Ethernet") != std::string::npos;
        });
    };

    AppDelegate delegate;
    launch(delegate); // shows the popover before the web server has started: nothing sent
    pump(300ms);
    EXPECT_EQ(sent(), 0);
    // The address stays empty until the server runs, and sending hangs on that. Closing first
    // makes the next show a real opening.
    ASSERT_TRUE(pumpUntil([&] { return !delegate.webserverUrl().empty(); }));
    delegate.closePopover();
    delegate.showPopover();
    EXPECT_TRUE(pumpUntil([&] { return sent() == 1; }));
    delegate.applicationWillTerminate();
    // NetworkInterfaces is shared by the process; without this it could go on sending to this
    // test's view.
    vessamont::NetworkInterfaces::shared().setWebview(nullptr);
}

TEST_F(AppDelegateTest, ToggleAndReopen) {
    AppDelegate delegate;
    launch(delegate);
    delegate.togglePopover();
    EXPECT_FALSE(delegate.popOver()->isShown());
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_TRUE(delegate.popOver()->isShown());
    // Reopening while it is open leaves it open.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_TRUE(delegate.popOver()->isShown());
    delegate.togglePopover();
    delegate.togglePopover();
    EXPECT_TRUE(delegate.popOver()->isShown());
    delegate.applicationWillTerminate();
    EXPECT_NE(logText().find(" applicationShouldHandleReopen()\n"), std::string::npos);
}

TEST_F(AppDelegateTest, AClickOnTheTrayIconTogglesThePopoverUnderTheIcon) {
    ASSERT_TRUE(display->startTray()) << "trayer could not be started";
    AppDelegate delegate;
    launch(delegate);
    ASSERT_TRUE(pumpUntil([&] { return delegate.statusItem()->isEmbedded(); }, 10s)) << "no tray took the icon";
    testsupport::XClient pointer(display->name());
    std::optional<testsupport::XPoint> icon;
    // The icon's place is asked for again until there is one, and the found point stays in `icon`
    // for the clicks.
    ASSERT_TRUE(pumpUntil([&] { return (icon = pointer.trayIconCenter()).has_value(); }));

    // The launch leaves the popover open, so the first click closes it and the second opens it.
    pointer.click(icon->x, icon->y);
    EXPECT_TRUE(pumpUntil([&] { return !delegate.popOver()->isShown(); }));
    pointer.click(icon->x, icon->y);
    ASSERT_TRUE(pumpUntil([&] { return delegate.popOver()->isShown(); }));
    // It hangs below the icon.
    ASSERT_TRUE(pumpUntil([&] {
        int x = 0;
        int y = 0;
        delegate.popOver()->window().get_position(x, y);
        return y >= icon->y;
    }));
    delegate.applicationWillTerminate();
}

TEST_F(AppDelegateTest, UnderAStatusNotifierHostActivateTogglesThePopoverUnderTheGivenPoint) {
    // Started before the delegate, so that the status item finds a host and registers there
    // instead of going to a tray.
    auto watcher = testsupport::StatusNotifierWatcher::start();
    ASSERT_TRUE(watcher);
    AppDelegate delegate;
    launch(delegate);
    const auto service = watcher->waitForItem();
    ASSERT_TRUE(service.has_value()) << "the status item never registered";
    auto* item = dynamic_cast<platform::DesktopStatusItem*>(delegate.statusItem());
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isStatusNotifierItem());
    EXPECT_EQ(watcher->stringProperty(*service, "Id"), platform::Bundle::main().bundleIdentifier());

    // Before any click the popover hangs at the top right of the work area.
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    int x = 0;
    int y = 0;
    // Placement may take a few turns of the loop. Two pixels of slack on the right: with a work
    // area from 0 to 1280 the popover's right edge must reach 1278.
    ASSERT_TRUE(pumpUntil([&] {
        delegate.popOver()->window().get_position(x, y);
        return x + delegate.popOver()->window().get_width() >= area.x + area.width - 2;
    })) << x << "," << y;
    EXPECT_EQ(y, area.y);

    // A click on the item closes it, the next opens it centred under the click.
    ASSERT_TRUE(watcher->call(*service, "Activate", 500, 30));
    EXPECT_TRUE(pumpUntil([&] { return !delegate.popOver()->isShown(); }));
    ASSERT_TRUE(watcher->call(*service, "Activate", 500, 30));
    ASSERT_TRUE(pumpUntil([&] { return delegate.popOver()->isShown(); }));
    // Half of an odd width is rounded down, hence the slack of 2 around x = 500: at width 401 and
    // x = 300, the centre is 300 + 200 = 500. The top edge must sit at exactly y = 30.
    ASSERT_TRUE(pumpUntil([&] {
        delegate.popOver()->window().get_position(x, y);
        const int centre = x + delegate.popOver()->window().get_width() / 2;
        return std::abs(centre - 500) <= 2 && y == 30;
    })) << x << "," << y;

    // The menu ends with the quit entry, after a separator.
    const auto menu = watcher->menu(*service);
    // Two entries at least, or the index size() - 2 below would wrap around.
    ASSERT_GE(menu.size(), 2u);
    EXPECT_TRUE(menu[menu.size() - 2].separator);
    EXPECT_EQ(menu.back().label, "Quit Vessamont Connect");
    delegate.applicationWillTerminate();
}

TEST_F(AppDelegateTest, AFailingSpotlightSwitchOnShowsTheAlertOverThePopoverWhileTheWorkerWaits) {
    AppDelegate delegate;
    launch(delegate);
    testsupport::AlertDismisser dismisser(0);
    std::future<bool> worker;
    bool waitedWhileShown = false;
    // Runs while the alert is up: a worker that is still not ready after 200 ms is waiting for the
    // answer.
    dismisser.setOnShown([&](const testsupport::AlertDismisser::Seen&) {
        waitedWhileShown = worker.wait_for(200ms) == std::future_status::timeout;
    });
    // The call blocks until the alert is answered, and the alert needs the main thread, so the
    // call goes to a worker while this thread keeps the loop turning. The script runner given here
    // answers at once with an error.
    worker = std::async(std::launch::async,
                        [] {
                            return kivo::SpotlightController::enableSpotlightIndexingForShareWithAdmin(
                                "media", [](const std::string&) {
                                    return kivo::ScriptOutcome{true, platform::AppleScriptError{"mdutil: no index", 1}};
                                });
                        });
    // A wait of 0 ms only asks for the state; a real wait would stop the loop that shows the
    // alert.
    ASSERT_TRUE(pumpUntil([&] { return worker.wait_for(0ms) == std::future_status::ready; })) << "never answered";
    EXPECT_FALSE(worker.get());
    ASSERT_EQ(dismisser.seen().size(), 1u) << "no alert appeared";
    EXPECT_TRUE(waitedWhileShown); // the worker waited for the user
    const auto& alert = dismisser.seen().front();
    EXPECT_EQ(alert.messageText, "There was an error apptempting to index the SMB share");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(alert.modal);
    EXPECT_EQ(alert.parentTitle, "Vessamont Connect");
    // The presenter belongs to the class, not to this delegate, so it is cleared before the
    // delegate goes.
    kivo::SpotlightController::setAlertPresenter(nullptr);
    delegate.applicationWillTerminate();
}

// The page side of a web view with a real widget: records scripts and posts messages as a page.
class WidgetPageView : public platform::ScriptableWebView {
public:
    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    bool addScriptMessageHandler(const std::string& name, MessageHandler handler) override {
        return handlers.emplace(name, std::move(handler)).second;
    }
    void setNavigationDelegate(NavigationDelegate) override {}
    void restrictToOriginOf(const std::string&, ExternalOpener) override {}
    void load(const std::string&, std::chrono::seconds) override {}
    Gtk::Widget* widget() override { return &label; }

    Gtk::Label label{"page"};
    std::vector<std::string> scripts;
    std::map<std::string, MessageHandler> handlers;
};

class CountingController : public platform::ViewController {
public:
    void viewDidAppear() override { ++appearances; }
    int appearances = 0;

protected:
    Gtk::Widget& loadView() override { return label_; }

private:
    Gtk::Label label_{"other content"};
};

TEST_F(AppDelegateTest, SwappingThePopoverContentKeepsTheHomeControllerAndTellsTheNewContent) {
    auto page = std::make_shared<WidgetPageView>();
    int made = 0;
    int terminations = 0;
    // Weak, so the test does not keep the controller alive itself: once the popover shows
    // something else, that is up to the delegate.
    std::weak_ptr<vessamont::HomeViewController> home;
    AppDelegate delegate([&] {
        ++made;
        auto environment = vessamont::HomeViewController::defaultEnvironment();
        // The page's close button asks the application to end; here that just adds to a count.
        environment.terminate = [&] { ++terminations; };
        auto controller = std::make_shared<vessamont::HomeViewController>(page, environment);
        home = controller;
        return controller;
    });
    launch(delegate);
    ASSERT_TRUE(pumpUntil([&] { return page->handlers.count("closeBtnPressed") != 0; })) << "no bridge set up";
    EXPECT_EQ(made, 1);
    EXPECT_EQ(delegate.homeViewController(), home.lock());

    // Shown: the new content is told it appeared; the home controller lives on.
    auto other = std::make_shared<CountingController>();
    delegate.popOver()->setContentViewController(other);
    EXPECT_EQ(other->appearances, 1);
    EXPECT_EQ(delegate.popOver()->contentViewController(), other);
    ASSERT_FALSE(home.expired());
    // A page message after the swap reaches a live controller (AddressSanitizer would see a freed one).
    page->handlers.at("closeBtnPressed")(nullptr);
    EXPECT_EQ(terminations, 1);

    // Hidden: nothing appears until the popover shows again.
    delegate.closePopover();
    // A script is the trace of the home view appearing: none is added by putting it back while
    // hidden, exactly one by the show that follows.
    const auto scriptsBefore = page->scripts.size();
    delegate.popOver()->setContentViewController(delegate.homeViewController());
    EXPECT_EQ(page->scripts.size(), scriptsBefore);
    delegate.showPopover();
    ASSERT_EQ(page->scripts.size(), scriptsBefore + 1);
    EXPECT_EQ(page->scripts.back().rfind("didFindServer(", 0), 0u) << page->scripts.back();
    EXPECT_EQ(other->appearances, 1);
    EXPECT_EQ(made, 1);
    delegate.applicationWillTerminate();
}

// Sleeps without turning the main loop, unlike pumpUntil. A file that turns up here was made
// without help from the main thread.
bool waitForFile(const std::string& path, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Replaces a system tool for one test and takes it away after.
class ScopedFakeTool {
public:
    ScopedFakeTool(const std::string& systemPath, const std::string& script)
        : path_(TestEnvironment::installFakeTool(systemPath, script)) {}
    ~ScopedFakeTool() { std::filesystem::remove(path_); }
    // A copy would remove the tool a second time, or while the other still needs it.
    ScopedFakeTool(const ScopedFakeTool&) = delete;
    ScopedFakeTool& operator=(const ScopedFakeTool&) = delete;

private:
    std::string path_;
};

// A sysctl that marks in `marks` that it "started", answers only once the test makes "gate" there (or
// after ten seconds), and marks that it "answered".
std::string sysctlAnsweringAtTheGate(const std::string& marks) {
    // 200 turns of 0.05 s make the ten seconds, after which it answers even if no gate ever opens.
    // The thread count of 8 is what comes back in the banner as 7.
    return "#!/bin/sh\n"
           "touch '" + marks + "/started'\n"
           "i=0\n"
           "while [ ! -e '" + marks + "/gate' ] && [ $i -lt 200 ]; do\n"
           "  sleep 0.05; i=$((i+1))\n"
           "done\n"
           "touch '" + marks + "/answered'\n"
           "echo 'machdep.cpu.thread_count: 8'\n";
}

TEST_F(AppDelegateTest, TheLaunchRunsItsToolAndFileSyncsOffTheMainThreadInItsOrderAndQuittingWaitsForThem) {
    // A sysctl that answers only once the test opens its gate (or after ten seconds): a launch that
    // ran it, or waited for the engine it feeds, on the main thread would return only after it answered.
    const std::string marks = TestEnvironment::makeTempDir("sysctl");
    ScopedFakeTool sysctl("/usr/sbin/sysctl", sysctlAnsweringAtTheGate(marks));
    auto defaults = platform::UserDefaults::standard();
    defaults->set("launchOnStartup", true);
    defaults->set("startupWithAutomount", false);
    PostedNotifications notifications;
    notifications.own(platform::Bundle::main().launcherBundleIdentifier());
    // The log still has the banners of earlier launches, so each later search starts at this
    // length.
    const std::size_t logBefore = logText().size();

    // The home view as the application makes it: it reads the engine's flag each time it appears.
    auto page = std::make_shared<WidgetPageView>();
    AppDelegate delegate([&] {
        return std::make_shared<vessamont::HomeViewController>(page, vessamont::HomeViewController::defaultEnvironment());
    });
    // launch() is not used, as it waits for the launch steps that are to be caught unfinished
    // here.
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(std::filesystem::exists(marks + "/answered")) << "the launch waited for sysctl";
    EXPECT_TRUE(delegate.popOver()->isShown());
    EXPECT_FALSE(page->scripts.empty());
    // The page has been told that the server is not there yet, and nothing else: the launch did
    // not wait for the engine.
    for (const auto& script : page->scripts) {
        EXPECT_EQ(script, "didFindServer(false);");
    }

    // The main loop is not run here: nothing of this needs the main thread.
    ASSERT_TRUE(waitForFile(marks + "/started")) << "the launch never asked for the hardware summary";
    EXPECT_FALSE(std::filesystem::exists(marks + "/answered"));
    // The start-up flag was set before; the banner waits for the summary.
    EXPECT_TRUE(vessamont::AppData::startupWithAutomount());
    EXPECT_EQ(logText().find("App Did Finish Launching", logBefore), std::string::npos);

    // Quitting while the summary is still on its way: the banner still comes before the exit line.
    std::thread opener([&] {
        std::this_thread::sleep_for(300ms);
        TestEnvironment::writeFile(marks + "/gate", "");
    });
    delegate.applicationWillTerminate();
    opener.join();
    const std::string log = logText();
    const auto banner = log.find("App Did Finish Launching", logBefore);
    const auto exiting = log.find(" VESSAMONT Exiting\n", logBefore);
    ASSERT_NE(banner, std::string::npos) << log.substr(logBefore);
    ASSERT_NE(exiting, std::string::npos);
    EXPECT_LT(banner, exiting);
    // 8 threads from the fake sysctl less 1 gives the 7 in this line.
    EXPECT_NE(log.find("Thread Count is minus 1 from total : 7", banner), std::string::npos) << log.substr(banner);
    // The hand-over ran too: the running launcher was told to quit, once.
    EXPECT_TRUE(pumpUntil([&] { return !notifications.received.empty(); }));
    pump(200ms);
    EXPECT_EQ(notifications.received.size(), 1u);
}

TEST_F(AppDelegateTest, TheStartUpRunTakesTheAutomountFlagOnlyAfterTheLaunchSteps) {
    // The hardware summary, the launch's last step, answers only once the test opens the gate.
    const std::string marks = TestEnvironment::makeTempDir("sysctl");
    ScopedFakeTool sysctl("/usr/sbin/sysctl", sysctlAnsweringAtTheGate(marks));
    auto defaults = platform::UserDefaults::standard();
    defaults->set("launchOnStartup", false);
    // Stored as false, so a true below can only come from the launch.
    defaults->set("startupWithAutomount", false);

    // The start-up run finds the launch through the application object, as in the application.
    platform::Application application("com.vessamont.connect.test.startup", platform::Application::Kind::graphical);
    AppDelegate delegate([] { return std::make_shared<CountingController>(); });
    application.setDelegate(&delegate);
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();

    std::thread opener([&] {
        std::this_thread::sleep_for(300ms);
        TestEnvironment::writeFile(marks + "/gate", "");
    });
    // Blocks until the launch steps are done, which here means until the opener makes the gate
    // file. `answered` is looked up right after, before the join, so it tells the state at the
    // moment of taking.
    const bool automount = vessamont::StartUp::Environment::system().takeStartupWithAutomount();
    const bool launchEnded = std::filesystem::exists(marks + "/answered");
    opener.join();
    EXPECT_TRUE(launchEnded) << "the flag was taken before the launch steps ended";
    EXPECT_TRUE(automount) << "the launch sets the flag; the run takes it";
    EXPECT_FALSE(vessamont::AppData::startupWithAutomount()) << "taking it clears it";
    delegate.applicationWillTerminate();
    // The delegate is declared after the application and so destroyed before it; the pointer to it
    // must be gone by then.
    application.setDelegate(nullptr);
}

TEST_F(AppDelegateTest, SetUpConnectionInTheStatusMenuShowsTheWizardInThePopover) {
    AppDelegate delegate([] { return std::make_shared<CountingController>(); });
    launch(delegate);
    const auto labels = delegate.statusItem()->menu().labels();
    const auto entry = std::find(labels.begin(), labels.end(), "Set Up Connection…");
    ASSERT_NE(entry, labels.end());
    EXPECT_LT(entry - labels.begin(), static_cast<long>(labels.size()) - 1) << "Quit stays last";
    // The application's own environment, but the popover of this delegate (no application object here).
    auto environment = vessamont::SetupEnvironment::system();
    // The lambda refers to the local delegate, so the environment is uninstalled again before the
    // test ends.
    environment.popover = [&]() -> platform::ContentWindow* { return delegate.popOver(); };
    vessamont::SetupEnvironment::install(environment);
    delegate.closePopover();
    ASSERT_TRUE(delegate.statusItem()->menu().activate("Set Up Connection…"));
    // The wizard may need some turns of the loop to come in, and its type is checked by a cast,
    // since the popover gives out only the base class.
    EXPECT_TRUE(pumpUntil([&] {
        return std::dynamic_pointer_cast<vessamont::SetupViewController>(delegate.popOver()->contentViewController()) !=
               nullptr;
    }));
    EXPECT_TRUE(delegate.popOver()->isShown());
    vessamont::SetupEnvironment::uninstall();
    delegate.applicationWillTerminate();
}

TEST_F(AppDelegateTest, TheMenuSwapsTheNativePanesAndTheKeptHomeViewIntoThePopover) {
    std::shared_ptr<CountingController> home;
    AppDelegate delegate([&] {
        home = std::make_shared<CountingController>();
        return home;
    });
    launch(delegate);
    const auto labels = delegate.statusItem()->menu().labels();
    // Gives the position of a label in the menu; a missing one gives labels.size(), one past the
    // last entry.
    const auto at = [&](const std::string& label) {
        return std::find(labels.begin(), labels.end(), label) - labels.begin();
    };
    EXPECT_EQ(at("Home"), 0);
    EXPECT_EQ(at("Set Up Connection…"), 1);
    EXPECT_EQ(at("Shares, Resources and Options"), 2);
    EXPECT_EQ(labels.back().rfind("Quit ", 0), 0u);

    // "Shares, Resources and Options" makes the scene anew each time; either entry shows a closed popover.
    delegate.closePopover();
    ASSERT_TRUE(delegate.statusItem()->menu().activate("Shares, Resources and Options"));
    // Held on to across the second activation: with the first scene still alive, the new one
    // cannot land at the same address, so unequal pointers mean a new object.
    auto panes = delegate.popOver()->contentViewController();
    ASSERT_NE(std::dynamic_pointer_cast<vessamont::NativePanesViewController>(panes), nullptr);
    EXPECT_TRUE(delegate.popOver()->isShown());
    ASSERT_TRUE(delegate.statusItem()->menu().activate("Shares, Resources and Options"));
    EXPECT_NE(delegate.popOver()->contentViewController(), panes);

    // "Home" puts the same home view back and tells it that it appeared.
    const int appearances = home->appearances;
    delegate.closePopover();
    ASSERT_TRUE(delegate.statusItem()->menu().activate("Home"));
    EXPECT_EQ(delegate.popOver()->contentViewController(), home);
    EXPECT_EQ(delegate.homeViewController(), home);
    EXPECT_TRUE(delegate.popOver()->isShown());
    EXPECT_EQ(home->appearances, appearances + 1);
    delegate.applicationWillTerminate();
}

} // namespace
