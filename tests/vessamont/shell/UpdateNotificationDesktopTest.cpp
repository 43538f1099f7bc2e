// The update notification on a real desktop notification service: Debian's notification-daemon on
// the test's own X server and session bus. The bubble shows, a second result replaces it, and a
// click on its "Update" button opens the download article through the desktop's URL handler, here
// one of the test's own that records what it is asked to open. (notification-daemon shows one bubble
// at a time, in one window.)
#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

#include "KivoClientKit/OutsideAddresses.h"
#include "Platform/desktop/BusNames.h"
#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Vessamont_Connect/shell/AppUpdateChecks.h"
#include "support/ChildProcess.h"
#include "support/GtkTestDisplay.h"
#include "support/MainLoop.h"
#include "support/PrivateSessionBus.h"
#include "support/TestEnvironment.h"
#include "support/XClient.h"

namespace {

using namespace std::chrono_literals;
using testsupport::GtkTestDisplay;
using testsupport::runMainUntil;
using testsupport::TestEnvironment;

constexpr const char* kDaemon = "/usr/lib/notification-daemon/notification-daemon";
constexpr const char* kBubbleTitle = "Notification"; // the daemon's name for its bubble windows

// Saves the screen area as build/screenshots/<name>.png, for looking at.
void saveScreenArea(const testsupport::XRect& area, const std::string& name) {
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y, area.width,
                                                   area.height);
    ASSERT_NE(pixbuf, nullptr);
    const std::string folder = std::string(VESSAMONT_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    gdk_pixbuf_save(pixbuf, (folder + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
}

// The notifications asked of the desktop, seen on the bus by a monitor connection: for each Notify
// call, the id of the notification it replaces (0: a new one).
class NotifyCalls {
public:
    explicit NotifyCalls(const std::string& busAddress) {
        monitor_ = g_dbus_connection_new_for_address_sync(
            busAddress.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (monitor_ == nullptr) {
            return;
        }
        g_dbus_connection_add_filter(monitor_, &NotifyCalls::filter, this, nullptr);
        const char* rules[] = {"type='method_call',interface='org.freedesktop.Notifications',member='Notify'", nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            monitor_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
            "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        watching_ = reply != nullptr;
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
    }
    ~NotifyCalls() {
        if (monitor_ != nullptr) {
            g_dbus_connection_close_sync(monitor_, nullptr, nullptr);
            g_object_unref(monitor_);
        }
    }
    NotifyCalls(const NotifyCalls&) = delete;
    NotifyCalls& operator=(const NotifyCalls&) = delete;

    bool watching() const { return watching_; }
    std::vector<guint32> replacedIds() const {
        std::lock_guard lock(mutex_);
        return replaced_;
    }
    std::vector<std::string> icons() const {
        std::lock_guard lock(mutex_);
        return icons_;
    }
    std::vector<std::string> desktopEntries() const {
        std::lock_guard lock(mutex_);
        return desktopEntries_;
    }

private:
    // On GDBus's worker thread. The calls a monitor sees are dropped here: answering a call it merely
    // saw would end its connection.
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        auto* self = static_cast<NotifyCalls*>(data);
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            return message;
        }
        if (g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0) {
            GVariant* body = g_dbus_message_get_body(message);
            if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
                guint32 replaces = 0;
                const char* icon = nullptr;
                GVariant* hints = nullptr;
                g_variant_get(body, "(&su&s&s&s@as@a{sv}i)", nullptr, &replaces, &icon, nullptr, nullptr, nullptr,
                              &hints, nullptr);
                const char* entry = nullptr;
                const bool hasEntry = g_variant_lookup(hints, "desktop-entry", "&s", &entry);
                std::lock_guard lock(self->mutex_);
                self->replaced_.push_back(replaces);
                self->icons_.emplace_back(icon);
                self->desktopEntries_.emplace_back(hasEntry ? entry : "");
                g_variant_unref(hints);
            }
        }
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* monitor_ = nullptr;
    bool watching_ = false;
    mutable std::mutex mutex_;
    std::vector<guint32> replaced_;
    std::vector<std::string> icons_;
    std::vector<std::string> desktopEntries_;
};

class UpdateNotificationDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The bus first: nothing in this process may have connected to another one yet.
        bus = testsupport::PrivateSessionBus::start().release();
        if (bus == nullptr || !GtkTestDisplay::start() || ::access(kDaemon, X_OK) != 0) {
            return;
        }
        // The desktop's handler of http addresses: a program of the test that records its argument.
        // Written before anything in this process asks GIO for an application, so it is seen.
        opened = TestEnvironment::root() + "/opened";
        const std::string recorder = TestEnvironment::writeFile(
            TestEnvironment::root() + "/record-url", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
        std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
        const std::string applications = std::string(g_get_user_data_dir()) + "/applications";
        TestEnvironment::writeFile(applications + "/vessamont-test-browser.desktop",
                                   "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" + recorder +
                                       " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
        TestEnvironment::writeFile(std::string(g_get_user_config_dir()) + "/mimeapps.list",
                                   "[Default Applications]\nx-scheme-handler/http=vessamont-test-browser.desktop\n"
                                   "x-scheme-handler/https=vessamont-test-browser.desktop\n");

        daemon = testsupport::ChildProcess::spawn(kDaemon, {}, {"DISPLAY=" + GtkTestDisplay::name()});
        GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (connection != nullptr) {
            const auto limit = std::chrono::steady_clock::now() + 10s;
            while (!(ready = platform::BusNames::hasOwner(connection, "org.freedesktop.Notifications")) &&
                   std::chrono::steady_clock::now() < limit) {
                ::usleep(50'000);
            }
            g_object_unref(connection);
        }
    }
    static void TearDownTestSuite() {
        testsupport::ChildProcess::stop(daemon);
    }

    void SetUp() override {
        if (!ready) {
            GTEST_SKIP() << "no private session bus, X display or notification-daemon";
        }
    }

    static std::unique_ptr<testsupport::XClient> screen() {
        auto client = std::make_unique<testsupport::XClient>(GtkTestDisplay::name());
        EXPECT_TRUE(client->connected());
        return client;
    }

    static inline testsupport::PrivateSessionBus* bus = nullptr;
    static inline pid_t daemon = -1;
    static inline bool ready = false;
    static inline std::string opened;
};

TEST_F(UpdateNotificationDesktop, TheBubbleShowsIsReplacedAndItsUpdateButtonOpensTheDownloadArticle) {
    auto checks = vessamont::AppUpdateChecks::make(vessamont::AppUpdateChecks::Environment::system(), this);
    checks->becomeUserNotificationDelegate();
    checks->setUpCheckUpdatesTimer();
    const auto center = platform::NotificationCenter::defaultCenter();
    const auto& manager = *checks->updateManager();
    auto newerBuildFound = [&] {
        center->post(manager.kUpdateNotification, &manager,
                     platform::UserInfo{{manager.kUpdateManagerStatusNotificaitonUserInfoKey,
                                         kivo::UpdateManager::UpdateStatus::updateAvailable}});
    };
    auto x = screen();
    NotifyCalls calls(bus->address());
    ASSERT_TRUE(calls.watching());

    newerBuildFound();
    ASSERT_TRUE(runMainUntil([&] { return x->isViewable(kBubbleTitle); }, 10s)) << "no bubble on the screen";
    testsupport::runMainFor(500ms); // drawn
    const auto first = x->windowFrame(kBubbleTitle);
    ASSERT_TRUE(first);
    saveScreenArea(*first, "update-notification");

    // A second newer build: the first notification is taken back and the new one takes its place, so
    // the bubble on the screen is the live one (the click below reaches the application only then).
    newerBuildFound();
    testsupport::runMainFor(1500ms);
    ASSERT_TRUE(x->isViewable(kBubbleTitle)) << "no bubble after the second update";
    const auto replaced = calls.replacedIds();
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0], 0u);
    EXPECT_NE(replaced[1], 0u) << "the second notification did not replace the first";
    // Both carry the application's icon and desktop entry, so the desktop names the sender.
    const std::string identifier = platform::Bundle::main().bundleIdentifier();
    ASSERT_FALSE(identifier.empty());
    for (const auto& icon : calls.icons()) {
        const bool themeName = icon == identifier;
        const bool iconFile = icon.ends_with("/" + identifier + ".svg") && std::filesystem::is_regular_file(icon);
        EXPECT_TRUE(themeName || iconFile) << "icon: \"" << icon << "\"";
    }
    EXPECT_EQ(calls.desktopEntries(), std::vector<std::string>(2, identifier));
    const auto bubble = x->windowFrame(kBubbleTitle);
    ASSERT_TRUE(bubble);
    saveScreenArea(*bubble, "update-notification-replaced");

    // The "Update" button sits at the bottom right of the bubble.
    const int stripTop = bubble->y + bubble->height * 2 / 3;
    const auto button = x->drawnSpotCenter(bubble->x + bubble->width / 2, stripTop, bubble->width / 2 - 8,
                                           bubble->y + bubble->height - 6 - stripTop);
    ASSERT_TRUE(button) << "no button drawn in the bubble";
    x->click(button->x, button->y);
    ASSERT_TRUE(runMainUntil([&] { return std::filesystem::exists(opened); }, 10s)) << "nothing was opened";
    testsupport::runMainFor(300ms);
    EXPECT_EQ(TestEnvironment::readFile(opened), kivo::OutsideAddresses::knowledgeBaseDownload() + "\n");
    checks->stopObservingResults();
}

} // namespace
