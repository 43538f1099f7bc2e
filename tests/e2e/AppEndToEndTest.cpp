// Runs the built application as a user would start it and watches it from outside: its tray icon
// and popover on a private display, its web server, its session-bus signal, its files.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include <X11/keysym.h>

#include "Platform/desktop/LoginItems.h"
#include "support/ChildProcess.h"
#include "support/MainLoop.h"
#include "support/PrivateDisplay.h"
#include "support/PrivateSessionBus.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TestEnvironment.h"
#include "support/XClient.h"

extern char** environ;

using namespace std::chrono_literals;
using testsupport::runMainFor;
using testsupport::runMainUntil;
using testsupport::TestEnvironment;

namespace {

const std::string kBundle = std::string(VESSAMONT_BINARY_DIR) + "/bundle/Vessamont Connect.app";

// Under a sanitizer build the application writes its reports to files in a folder of the running
// test (build/e2e/sanitizer-reports/<suite>.<test>), which the test reads when it ends.
std::string sanitizerReports() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(VESSAMONT_BINARY_DIR) + "/e2e/sanitizer-reports/" + test->test_suite_name() + "." + test->name();
}

constexpr const char* kSanitizerOptions[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};

// The test's environment with DISPLAY and the sanitizers' log_path set.
std::vector<std::string> applicationEnvironment(const std::string& display) {
    std::vector<std::string> env;
    const auto isOption = [](const char* entry, const char* name) {
        const std::size_t length = std::strlen(name);
        return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
    };
    for (char** e = environ; *e != nullptr; ++e) {
        const bool replaced = isOption(*e, "DISPLAY") ||
                              std::any_of(std::begin(kSanitizerOptions), std::end(kSanitizerOptions),
                                          [&](const char* name) { return isOption(*e, name); });
        if (!replaced) {
            env.emplace_back(*e);
        }
    }
    env.push_back("DISPLAY=" + display);
    for (const char* name : kSanitizerOptions) {
        const char* earlier = std::getenv(name);
        env.push_back(std::string(name) + "=" + (earlier != nullptr ? std::string(earlier) + " " : std::string()) +
                      "log_path=\"" + sanitizerReports() + "/report\"");
    }
    return env;
}

// Fails the test for every sanitizer report the application wrote while it ran.
class ApplicationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(sanitizerReports());
        std::filesystem::create_directories(sanitizerReports());
    }
    void TearDown() override {
        for (const auto& entry : std::filesystem::directory_iterator(sanitizerReports())) {
            const std::string report = TestEnvironment::readFile(entry.path().string());
            // A file with only the "Suppressions used" table (written at exit when a suppression
            // matched) holds no finding.
            const bool finding = std::regex_search(
                report, std::regex("ERROR: [A-Za-z]+Sanitizer|runtime error:|WARNING: ThreadSanitizer"));
            if (finding) {
                ADD_FAILURE() << "sanitizer report " << entry.path().string() << ":\n" << report.substr(0, 20000);
            }
        }
    }
};

struct Line {
    std::string text;
    std::chrono::steady_clock::time_point at;
};

// The application as a child process whose standard output is read line by line as it comes.
class RunningApplication {
public:
    RunningApplication(const std::string& program, const std::string& display) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> env = applicationEnvironment(display);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] {
            std::string partial;
            char buffer[4096];
            ssize_t n = 0;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                partial.append(buffer, static_cast<std::size_t>(n));
                std::size_t newline = 0;
                while ((newline = partial.find('\n')) != std::string::npos) {
                    std::lock_guard lock(mutex_);
                    lines_.push_back(Line{partial.substr(0, newline), std::chrono::steady_clock::now()});
                    partial.erase(0, newline + 1);
                }
            }
            close(fd);
        });
    }

    ~RunningApplication() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) {
            reader_.join();
        }
    }

    bool started() const { return pid_ > 0; }

    std::vector<Line> linesMatching(const std::regex& pattern) {
        std::lock_guard lock(mutex_);
        std::vector<Line> found;
        for (const auto& line : lines_) {
            if (std::regex_search(line.text, pattern)) {
                found.push_back(line);
            }
        }
        return found;
    }

    // Asks the application to quit as the desktop does; its exit status, or -1 when it did not end.
    int quit(std::chrono::seconds timeout) {
        kill(pid_, SIGTERM);
        return waitForExit(timeout);
    }

    // Waits for the application to end by itself; its exit status, or -1 when it did not end.
    int waitForExit(std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<Line> lines_;
};

std::string infoValue(const std::string& infoFile, const std::string& key) {
    const auto info = nlohmann::json::parse(TestEnvironment::readFile(infoFile), nullptr, false);
    return info.is_object() && info.contains(key) ? info[key].get<std::string>() : std::string();
}

struct ReceivedSignal {
    std::string sender; // unique bus name of the emitting connection
    std::string name;
    std::string object;
};

TEST_F(ApplicationEndToEnd, StartsServesAnnouncesAndQuitsCleanly) {
    auto display = testsupport::PrivateDisplay::start();
    ASSERT_TRUE(display) << "Xvfb could not be started";
    ASSERT_TRUE(display->startTray()) << "trayer could not be started";

    const std::string appId = infoValue(kBundle + "/Contents/Info.json", "CFBundleIdentifier");
    const std::string launcherId = infoValue(kBundle + "/Contents/Info.json", "LauncherBundleIdentifier");
    ASSERT_FALSE(appId.empty());
    ASSERT_FALSE(launcherId.empty());

    // A bus of this test alone: other tests' programs of the same identifiers may run meanwhile.
    const char* earlier = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string earlierAddress = earlier != nullptr ? earlier : "";
    auto sessionBus = testsupport::PrivateSessionBus::start();
    ASSERT_TRUE(sessionBus);

    // A program owning the launcher's identifier runs, as the launcher does at login.
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        sessionBus->address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(bus, nullptr) << (error ? error->message : "no session bus");
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", launcherId.c_str(), 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  &error);
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);
    std::vector<ReceivedSignal> signals;
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus, nullptr, "com.vessamont.DistributedNotificationCenter", "Notification",
        "/com/vessamont/DistributedNotificationCenter", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
            const gchar* name = nullptr;
            const gchar* object = nullptr;
            g_variant_get(parameters, "(&s&s)", &name, &object);
            static_cast<std::vector<ReceivedSignal>*>(data)->push_back(
                ReceivedSignal{sender != nullptr ? sender : "", name, object});
        },
        &signals, nullptr);

    RunningApplication app(kBundle + "/Contents/MacOS/Vessamont_Connect", display->name());
    ASSERT_TRUE(app.started());

    // The server, then its announcement half a second later, once. A first launch under a sanitizer
    // on a busy machine has taken over 20 s to get there.
    const std::regex startedLine("WebServer started on port ([0-9]+) and reachable at (http://127\\.0\\.0\\.1:[0-9]+/)$");
    const std::regex postedLine("^Posting kNotificationWebServerStarted (.*)$");
    ASSERT_TRUE(runMainUntil([&] { return !app.linesMatching(postedLine).empty(); }, 60s));
    const auto started = app.linesMatching(startedLine);
    ASSERT_EQ(started.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(started[0].text, match, startedLine));
    const int port = std::stoi(match[1]);
    const std::string url = match[2];
    const auto posted = app.linesMatching(postedLine);
    EXPECT_EQ(posted[0].text, "Posting kNotificationWebServerStarted " + url);
    EXPECT_GE(posted[0].at - started[0].at, 480ms);

    // It serves the front-end folder of its bundle on the loopback address only.
    const std::string folder = kBundle + "/Contents/Resources/build";
    httplib::Client client("127.0.0.1", port);
    const auto index = client.Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->body, TestEnvironment::readFile(folder + "/index.html"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            const std::string relative = entry.path().string().substr(folder.size());
            const auto file = client.Get(relative.c_str());
            ASSERT_TRUE(file) << relative;
            EXPECT_EQ(file->body, TestEnvironment::readFile(entry.path().string())) << relative;
        }
    }
    const auto part = client.Get("/index.html", {{"Range", "bytes=0-9"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, TestEnvironment::readFile(folder + "/index.html").substr(0, 10));
    const auto outside = client.Get("/../Info.json");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
    const auto otherHost = client.Get("/", {{"Host", "attacker.example:" + std::to_string(port)}});
    ASSERT_TRUE(otherHost);
    EXPECT_EQ(otherHost->status, 403);
    httplib::Client elsewhere("127.0.0.2", port);
    elsewhere.set_connection_timeout(1s);
    EXPECT_FALSE(elsewhere.Get("/")); // bound to 127.0.0.1 alone

    // The launcher was running: it is told once, by the application's identifier. (Other test
    // programs on the same bus may post too; only the application's own connection counts.)
    GVariant* ownerReply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "GetNameOwner",
                                                       g_variant_new("(s)", appId.c_str()), G_VARIANT_TYPE("(s)"),
                                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(ownerReply, nullptr) << "the application owns no name " << appId;
    const gchar* ownerName = nullptr;
    g_variant_get(ownerReply, "(&s)", &ownerName);
    const std::string owner = ownerName;
    g_variant_unref(ownerReply);
    const auto fromApplication = [&] {
        std::vector<ReceivedSignal> mine;
        for (const auto& s : signals) {
            if (s.sender == owner) {
                mine.push_back(s);
            }
        }
        return mine;
    };
    ASSERT_TRUE(runMainUntil([&] { return !fromApplication().empty(); }, 30s));
    runMainFor(1000ms);
    const auto received = fromApplication();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].name, "killLauncher");
    EXPECT_EQ(received[0].object, appId);
    EXPECT_EQ(app.linesMatching(postedLine).size(), 1u);

    // Launching at login is on (nothing stored): the login item points at the bundle's launcher.
    const auto entry = platform::LoginItems::readEntry(platform::LoginItems::entryPath(launcherId));
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(entry->hidden);
    EXPECT_EQ(entry->program, kBundle + "/Contents/Library/LoginItems/Bootling.app/Contents/MacOS/Bootling");

    // The tray shows the icon; the popover is open; clicks on the icon toggle it.
    testsupport::XClient x(display->name());
    ASSERT_TRUE(x.connected());
    std::optional<testsupport::XPoint> icon;
    ASSERT_TRUE(runMainUntil([&] { return (icon = x.trayIconCenter()).has_value(); }, 60s));
    EXPECT_TRUE(x.isViewable("Vessamont Connect"));
    x.click(icon->x, icon->y);
    EXPECT_TRUE(runMainUntil([&] { return !x.isViewable("Vessamont Connect"); }, 30s));
    x.click(icon->x, icon->y);
    EXPECT_TRUE(runMainUntil([&] { return x.isViewable("Vessamont Connect"); }, 30s));

    // Quitting writes the exit line after the banner.
    EXPECT_EQ(app.quit(60s), 0);
    const std::string log = TestEnvironment::readFile(TestEnvironment::home() + "/.vessamont.log");
    const auto banner = log.find("\n" + std::string(36, '-') + "\nApp Did Finish Launching\n\nVESSAMONT VERSION " +
                                 infoValue(kBundle + "/Contents/Info.json", "CFBundleShortVersionString") +
                                 " (Build " + infoValue(kBundle + "/Contents/Info.json", "CFBundleVersion") + ")\n");
    EXPECT_NE(banner, std::string::npos) << log;
    const auto macos = log.find("\nMACOS VERSION");
    ASSERT_NE(macos, std::string::npos) << log;
    EXPECT_NE(log[macos + 14], ' ');
    const auto exiting = log.find(" VESSAMONT Exiting\n");
    EXPECT_NE(exiting, std::string::npos) << log;
    EXPECT_LT(banner, exiting);

    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_object_unref(bus);
    sessionBus.reset();
    setenv("DBUS_SESSION_BUS_ADDRESS", earlierAddress.c_str(), 1);
}

// On a desktop whose panel hosts status-notifier items: the item registers, a click on it toggles
// the popover, a second start only reopens the running instance, and the menu's quit entry ends it.
TEST_F(ApplicationEndToEnd, StatusNotifierItemReopenAndQuitFromTheMenu) {
    auto display = testsupport::PrivateDisplay::start();
    ASSERT_TRUE(display) << "Xvfb could not be started";
    // A bus of this test alone (the application, its second start and the watcher meet there).
    const char* earlier = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string earlierAddress = earlier != nullptr ? earlier : "";
    auto bus = testsupport::PrivateSessionBus::start();
    ASSERT_TRUE(bus);
    auto watcher = testsupport::StatusNotifierWatcher::start();
    ASSERT_TRUE(watcher);
    const std::string program = kBundle + "/Contents/MacOS/Vessamont_Connect";
    std::filesystem::remove(TestEnvironment::home() + "/.vessamont.log");

    RunningApplication app(program, display->name());
    ASSERT_TRUE(app.started());
    const auto service = watcher->waitForItem(60000);
    ASSERT_TRUE(service.has_value()) << "the application's status item never registered";
    EXPECT_EQ(watcher->stringProperty(*service, "Id"),
              infoValue(kBundle + "/Contents/Info.json", "CFBundleIdentifier"));
    const std::string iconName = watcher->stringProperty(*service, "IconName");
    EXPECT_EQ(iconName, infoValue(kBundle + "/Contents/Info.json", "CFBundleIdentifier") + "-symbolic");
    EXPECT_TRUE(std::filesystem::exists(watcher->stringProperty(*service, "IconThemePath") +
                                        "/hicolor/symbolic/apps/" + iconName + ".svg"));

    testsupport::XClient x(display->name());
    ASSERT_TRUE(x.connected());
    ASSERT_TRUE(runMainUntil([&] { return x.isViewable("Vessamont Connect"); }, 60s));
    ASSERT_TRUE(watcher->call(*service, "Activate", 600, 24));
    EXPECT_TRUE(runMainUntil([&] { return !x.isViewable("Vessamont Connect"); }, 60s));

    // Started again: the second one hands over to the running instance and ends; the popover opens.
    {
        RunningApplication second(program, display->name());
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.waitForExit(60s), 0);
    }
    EXPECT_TRUE(runMainUntil([&] { return x.isViewable("Vessamont Connect"); }, 60s));
    EXPECT_EQ(watcher->registeredItems().size(), 1u) << "a second instance put up its own item";

    // Quit by the menu entry's label, as the panel's menu does.
    ASSERT_TRUE(watcher->clickMenuEntry(*service, "Quit Vessamont Connect"));
    EXPECT_EQ(app.waitForExit(60s), 0);
    const std::string log = TestEnvironment::readFile(TestEnvironment::home() + "/.vessamont.log");
    EXPECT_NE(log.find(" applicationShouldHandleReopen()\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" VESSAMONT Exiting\n"), std::string::npos) << log;

    watcher.reset();
    bus.reset();
    setenv("DBUS_SESSION_BUS_ADDRESS", earlierAddress.c_str(), 1);
}

// The status item's "Set Up Connection…", picked by its label as a host does, shows the set-up
// wizard in the popover with the automatic set-up as the initial choice: Return runs it, which logs
// its line, and the home view comes back. Screenshots: build/e2e/wizard*.png.
TEST_F(ApplicationEndToEnd, SetUpConnectionFromTheStatusMenuShowsTheWizard) {
    auto display = testsupport::PrivateDisplay::start();
    ASSERT_TRUE(display) << "Xvfb could not be started";
    const char* earlier = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string earlierAddress = earlier != nullptr ? earlier : "";
    auto bus = testsupport::PrivateSessionBus::start();
    ASSERT_TRUE(bus);
    auto watcher = testsupport::StatusNotifierWatcher::start();
    ASSERT_TRUE(watcher);
    const std::string program = kBundle + "/Contents/MacOS/Vessamont_Connect";
    const std::string logPath = TestEnvironment::home() + "/.vessamont.log";
    std::filesystem::remove(logPath);
    const auto screenshot = [&](const std::string& name) {
        const std::string shot = std::string(VESSAMONT_BINARY_DIR) + "/e2e/" + name + ".png";
        std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
        return std::system(("DISPLAY=" + display->name() + " '" E2E_SCREENSHOT_TOOL "' '" + shot + "'").c_str());
    };

    RunningApplication app(program, display->name());
    ASSERT_TRUE(app.started());
    const auto service = watcher->waitForItem(60000);
    ASSERT_TRUE(service.has_value()) << "the application's status item never registered";
    testsupport::XClient x(display->name());
    ASSERT_TRUE(x.connected());
    ASSERT_TRUE(runMainUntil([&] { return x.isViewable("Vessamont Connect"); }, 60s));
    ASSERT_TRUE(runMainUntil([&] { return !app.linesMatching(std::regex("^Posting kNotificationWebServerStarted")).empty(); }, 60s));

    std::vector<std::string> labels;
    for (const auto& entry : watcher->menu(*service)) {
        labels.push_back(entry.label);
    }
    const auto entry = std::find(labels.begin(), labels.end(), "Set Up Connection…");
    ASSERT_NE(entry, labels.end()) << "the menu has no Set Up Connection…";
    EXPECT_EQ(labels.back(), "Quit Vessamont Connect");

    ASSERT_TRUE(watcher->clickMenuEntry(*service, "Set Up Connection…"));
    ASSERT_TRUE(runMainUntil([&] { return x.isViewable("Vessamont Connect"); }, 60s));
    runMainFor(1500ms); // the frame comes after the service list's refresh, then paints
    EXPECT_EQ(screenshot("wizard"), 0);

    // The automatic set-up has the focus: Return takes it.
    x.typeKey(XK_Return);
    const auto ran = [&] {
        return TestEnvironment::readFile(logPath).find(" Running auto setup\n") != std::string::npos;
    };
    EXPECT_TRUE(runMainUntil(ran, 60s)) << TestEnvironment::readFile(logPath);
    EXPECT_FALSE(app.linesMatching(std::regex("AUTO SETUP")).empty()) << "no banner on standard output";
    EXPECT_TRUE(runMainUntil([&] { return x.isViewable("Vessamont Connect"); }, 60s));
    runMainFor(1500ms); // the home view paints
    EXPECT_EQ(screenshot("wizard-home"), 0);

    ASSERT_TRUE(watcher->clickMenuEntry(*service, "Quit Vessamont Connect"));
    EXPECT_EQ(app.waitForExit(60s), 0);
    watcher.reset();
    bus.reset();
    setenv("DBUS_SESSION_BUS_ADDRESS", earlierAddress.c_str(), 1);
}

// A panel configuration that holds only the status tray along the top edge.
constexpr const char* kXfcePanelConfig = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)xml";

// Under Debian's xfce4-panel, whose status tray is the watcher and the host: the item is drawn, a
// left click on it opens the popover under it, a right click opens the menu, and the menu's quit
// entry ends the application cleanly.
TEST_F(ApplicationEndToEnd, ShownByXfcePanel) {
    if (access("/usr/bin/xfce4-panel", X_OK) != 0) {
        GTEST_SKIP() << "xfce4-panel is not installed (scripts/install-deps --test)";
    }
    auto display = testsupport::PrivateDisplay::start();
    ASSERT_TRUE(display) << "Xvfb could not be started";
    const char* earlier = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string earlierAddress = earlier != nullptr ? earlier : "";
    auto bus = testsupport::PrivateSessionBus::start();
    ASSERT_TRUE(bus);
    TestEnvironment::writeFile(TestEnvironment::configHome() + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                               kXfcePanelConfig);
    std::filesystem::remove(TestEnvironment::home() + "/.vessamont.log");
    const pid_t panel = testsupport::ChildProcess::spawn(
        "xfce4-panel", {"--disable-wm-check"}, {"DISPLAY=" + display->name(), "NO_AT_BRIDGE=1"});
    ASSERT_GT(panel, 0);
    auto host = testsupport::StatusNotifierWatcher::observe();
    ASSERT_TRUE(host);
    // The panel's tray owns the watcher's name once it is up.
    std::vector<std::string> items;
    const bool panelUp = runMainUntil([&] { return host->watcherIsOnTheBus(); }, 60s);
    ASSERT_TRUE(panelUp) << "xfce4-panel's status tray never became the watcher";

    const std::string program = kBundle + "/Contents/MacOS/Vessamont_Connect";
    RunningApplication app(program, display->name());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(runMainUntil([&] { return !(items = host->itemsOnTheBus()).empty(); }, 60s))
        << "the panel never listed the application's item";
    const std::string service = items.front();
    testsupport::XClient x(display->name());
    ASSERT_TRUE(x.connected());
    ASSERT_TRUE(runMainUntil([&] { return x.isViewable("Vessamont Connect"); }, 60s));

    // The item is drawn at the start of the panel (the tray is its only plugin).
    std::optional<testsupport::XPoint> icon;
    ASSERT_TRUE(runMainUntil([&] { return (icon = x.drawnSpotCenter(0, 0, 200, 32)).has_value(); }, 60s))
        << "nothing drawn in the panel's tray";
    const std::string shot = std::string(VESSAMONT_BINARY_DIR) + "/e2e/xfce-panel.png";
    std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
    EXPECT_EQ(std::system(("DISPLAY=" + display->name() + " '" E2E_SCREENSHOT_TOOL "' '" + shot + "'").c_str()), 0);

    // Left clicks toggle the popover; open, it hangs under the icon.
    x.click(icon->x, icon->y);
    ASSERT_TRUE(runMainUntil([&] { return !x.isViewable("Vessamont Connect"); }, 60s));
    x.click(icon->x, icon->y);
    std::optional<testsupport::XRect> popover;
    ASSERT_TRUE(runMainUntil([&] { return (popover = x.windowFrame("Vessamont Connect")).has_value(); }, 60s));
    EXPECT_GE(popover->y, icon->y);
    EXPECT_LE(popover->x, icon->x);
    EXPECT_GE(popover->x + popover->width, icon->x);

    // A right click opens the exported menu; its quit entry, picked by label, ends the application.
    x.click(icon->x, icon->y, 3);
    EXPECT_TRUE(runMainUntil([&] { return x.hasViewableWindowOfType("_NET_WM_WINDOW_TYPE_POPUP_MENU"); }, 60s));
    const auto menu = host->menu(service);
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.back().label, "Quit Vessamont Connect");
    ASSERT_TRUE(host->clickMenuEntry(service, "Quit Vessamont Connect"));
    EXPECT_EQ(app.waitForExit(60s), 0);
    const std::string log = TestEnvironment::readFile(TestEnvironment::home() + "/.vessamont.log");
    EXPECT_NE(log.find(" VESSAMONT Exiting\n"), std::string::npos) << log;

    testsupport::ChildProcess::stop(panel);
    host.reset();
    bus.reset();
    setenv("DBUS_SESSION_BUS_ADDRESS", earlierAddress.c_str(), 1);
}

} // namespace
