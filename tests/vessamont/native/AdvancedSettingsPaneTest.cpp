// The advanced settings pane over real files of the test home: its user defaults, nsmb.conf and
// the launcher's autostart entry; drawn on a private display.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <gtkmm/window.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "Platform/desktop/LoginItems.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/native/AdvancedSettingsViewController.h"
#include "support/TestEnvironment.h"
#include "vessamont/NativePanesTestSupport.h"

using testsupport::GtkTestDisplay;
using testsupport::TestEnvironment;
using vessamont::AdvancedSettingsViewController;
using vessamont::VessaMontColors;

namespace {

// The id goes into the launcher's Info.json in makeApplicationBundle and into
// loginHelperBundleIdentifier in environment(). Both must come from this one constant, because the
// autostart entry path that the launch test checks is derived from it as well.
constexpr const char* kLauncherId = "com.example.PanesLauncher";

// An application bundle as the build lays it out, with or without its launcher.
std::string makeApplicationBundle(bool withLauncher) {
    // The nested launcher sits under Contents/Library/LoginItems. With withLauncher false the
    // bundle has only its own Info.json, and that is how the launch test makes setEnabled fail.
    const std::string app = TestEnvironment::makeTempDir("panes-app") + "/A.app";
    TestEnvironment::writeFile(app + "/Contents/Info.json", R"({"CFBundleIdentifier":"com.example.app"})");
    if (withLauncher) {
        const std::string launcher = app + "/Contents/Library/LoginItems/B.app";
        // The raw string is split around the id, so the file reads
        // {"CFBundleIdentifier":"com.example.PanesLauncher","CFBundleExecutable":"Bootling"}. The
        // executable name must stay the same as the file written under Contents/MacOS below.
        TestEnvironment::writeFile(launcher + "/Contents/Info.json",
                                   std::string(R"({"CFBundleIdentifier":")") + kLauncherId +
                                       R"(","CFBundleExecutable":"Bootling"})");
        TestEnvironment::writeFile(launcher + "/Contents/MacOS/Bootling", "#!/bin/sh\n");
        // Mode 0755 makes the script executable, whatever mode writeFile leaves it with.
        chmod((launcher + "/Contents/MacOS/Bootling").c_str(), 0755);
    }
    return app;
}

// Pango keeps colours in 16 bits.
bool isColor(const std::optional<vessamont::Color>& actual, const vessamont::Color& wanted) {
    // One 16-bit step, about 0.000015, is the largest error allowed per channel. For example 0.85
    // * 65535 is 55704.75; stored as 55704 or as 55705 it reads back less than one step away, so
    // truncation and rounding both match.
    const double step = 1.0 / 65535.0;
    // An empty optional, meaning no colour was found, gives false before any channel is read.
    return actual && std::abs(actual->red - wanted.red) <= step && std::abs(actual->green - wanted.green) <= step &&
           std::abs(actual->blue - wanted.blue) <= step;
}

// This has to be the path the SMB performance controller uses, since the tests compare the file's
// content after clicks on the button. It lies under the test home.
std::string nsmbConf() { return TestEnvironment::home() + "/Library/Preferences/nsmb.conf"; }

// Gives each test a fresh defaults file, engine and application bundle, and builds panes wired to
// them. A test calls showPane() once per pane it wants; a second call models closing and reopening
// the popover, because defaults, center and engine stay the same while the pane and window are
// new.
class AdvancedSettingsPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GtkTestDisplay::start()) {
            // GTEST_SKIP returns from SetUp, so the members assigned below stay null and gtest
            // does not run the test body.
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
        // The static counter outlives the fixture objects, so each test in the process gets its
        // own file (panes-defaults-1.json, then -2 and so on) and no stored override leaks into
        // the next test.
        static int counter = 0;
        defaults = std::make_shared<platform::UserDefaults>(TestEnvironment::home() + "/panes-defaults-" +
                                                            std::to_string(++counter) + ".json");
        // As the application registers them at launch.
        defaults->registerDefaults({{"serverid", 250}, {"lauchAtStartUp", true}});
        kivo::KivoServerCommunication::Dependencies d;
        d.logger = kivo::Logger::make(TestEnvironment::home());
        // The engine gets a centre from its own make() call, not the fixture's center. The pane
        // and the StatusTexts recorders share center, so the exact lists of status texts in the
        // tests cover only what is posted there.
        d.notificationCenter = platform::NotificationCenter::make();
        engine = kivo::KivoServerCommunication::make(d);
        // Both locations are shared by all tests of the test home. A leftover port445 line would
        // make the SMB button start as "Disable", and a leftover autostart entry would hide a
        // missing write. Neither call fails when there is nothing to remove.
        std::filesystem::remove(nsmbConf());
        std::filesystem::remove_all(platform::LoginItems::autostartDirectory());
        applicationBundle = makeApplicationBundle(true);
    }

    // The lambdas capture the fixture by pointer, so a pane must not use them after the fixture is
    // gone. They read the members when called, not when the pane is built.
    AdvancedSettingsViewController::Environment environment() {
        AdvancedSettingsViewController::Environment e;
        e.userDefaults = defaults;
        e.notificationCenter = center;
        e.server = engine;
        e.makeSmbPerformanceController = [] { return std::make_unique<kivo::SMBPerformanceController>(); };
        // A key missing from info gives an empty optional, not an empty string.
        e.infoValue = [this](const std::string& key) -> std::optional<std::string> {
            auto found = info.find(key);
            return found == info.end() ? std::nullopt : std::optional(found->second);
        };
        e.loginHelperBundleIdentifier = kLauncherId;
        // applicationBundle is read at each call, so a test can swap the bundle and the next
        // toggle works on the new one.
        e.setLoginItemEnabled = [this](const std::string& identifier, bool on) {
            return platform::LoginItems::setEnabled(identifier, on, applicationBundle);
        };
        e.log = [this](const std::string& line) { logLines.push_back(line); };
        return e;
    }

    // A new pane shown in a window, as the popover shows it.
    std::shared_ptr<AdvancedSettingsViewController> showPane() {
        auto pane = std::make_shared<AdvancedSettingsViewController>(environment());
        // Assigning a new window destroys the previous one. Tests that reopen a pane therefore
        // call window->remove() first, so that the old pane's view is detached before its window
        // goes.
        window = std::make_unique<Gtk::Window>();
        window->add(pane->view());
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(GtkTestDisplay::showAndWaitForDraw(*window));
        // No popover is present to announce the appearance, so it is called by hand, after the
        // first draw.
        pane->viewDidAppear();
        testsupport::runMainUntilIdle(); // the id field takes its text as accepted
        return pane;
    }

    // Writes all three fields, including one that is greyed out, since set_text works on
    // insensitive entries too.
    void setFields(AdvancedSettingsViewController& pane, const std::string& id, const std::string& address,
                   const std::string& netmask) {
        pane.serverIdOverrideTextField.set_text(id);
        pane.serverIpAddressOverrideTextField.set_text(address);
        pane.netmaskOverrideTextField.set_text(netmask);
        testsupport::runMainUntilIdle();
        // The id field may put back its last accepted text once the main loop runs. This check
        // stops a test value such as "12a" from being silently replaced, so callers can pass only
        // texts the field accepts: whole numbers or the empty text.
        ASSERT_EQ(pane.serverIdOverrideTextField.get_text(), id);
    }

    void TearDown() override {
        // gtest runs TearDown even after a skipped SetUp, and then no window exists.
        if (window) {
            window->remove();
        }
        window.reset();
    }

    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<platform::NotificationCenter> center = platform::NotificationCenter::make();
    std::shared_ptr<kivo::KivoServerCommunication> engine;
    // The pane joins these two into its version label, "2.1.0 (57)".
    std::map<std::string, std::string> info{{"CFBundleShortVersionString", "2.1.0"}, {"CFBundleVersion", "57"}};
    std::string applicationBundle;
    std::vector<std::string> logLines;
    std::unique_ptr<Gtk::Window> window;
};

// checkServerOverrides is static, so this test needs neither the fixture nor a display. The rows
// fix the order of the checks: id as a number, address, netmask, and last the id's range.
TEST(AdvancedSettingsChecks, FirstFailingCheckNamesTheStatusText) {
    const std::string id = "Server Id is invalid";
    const std::string address = "Server Ip Address is invalid";
    const std::string netmask = "Netmask is invalid";
    struct Case {
        const char* serverId;
        const char* serverIp;
        const char* mask;
        std::string failure; // empty: accepted
    };
    const Case cases[] = {
        {"", "10.0.0.1", "255.255.255.0", id},
        {" 12", "10.0.0.1", "255.255.255.0", id},
        {"12a", "10.0.0.1", "255.255.255.0", id},
        {"12345678901234567890", "10.0.0.1", "255.255.255.0", id},
        {"-1", "10.0.0.1", "255.255.255.0", id}, // an octet cannot be negative
        {"255", "10.0.0.1", "255.255.255.0", ""},
        {"256", "10.0.0.1", "255.255.255.0", id},
        {"300", "10.0.1", "255.255.255.0", address}, // the addresses are checked before the range
        {"+7", "0.0.0.0", "255.255.0.0", ""},
        {"12", "10.0.01.1", "255.255.255.0", address},
        {"12", "10.0.256.1", "255.255.255.0", address},
        {"12", "10.0.0.1", "255.255.256.0", netmask},
        {"12", "10.0.0.1", "10.1.2.3", netmask}, // a netmask's one-bits are contiguous
        {"12", "10.0.0.1", "", netmask},
    };
    for (const Case& c : cases) {
        auto result = AdvancedSettingsViewController::checkServerOverrides(c.serverId, c.serverIp, c.mask);
        if (c.failure.empty()) {
            // The streamed std::get<std::string> is evaluated only when the assertion fails, which
            // is when the variant does hold the text. On a pass it would throw.
            ASSERT_TRUE(std::holds_alternative<AdvancedSettingsViewController::ServerOverrides>(result))
                << c.serverId << " " << c.serverIp << " " << c.mask << ": " << std::get<std::string>(result);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.serverId << " " << c.serverIp << " " << c.mask;
            EXPECT_EQ(std::get<std::string>(result), c.failure) << c.serverId << " " << c.serverIp << " " << c.mask;
        }
    }
    // The loop has already asserted that this input is accepted, so std::get cannot throw here.
    // The parsed values are checked as well, since the table only proves acceptance.
    const auto plus = std::get<AdvancedSettingsViewController::ServerOverrides>(
        AdvancedSettingsViewController::checkServerOverrides("+7", "0.0.0.0", "255.255.0.0"));
    EXPECT_EQ(plus.serverId, 7);
    EXPECT_EQ(plus.serverIpAddress->ipAddress().value_or(""), "0.0.0.0");
}

TEST_F(AdvancedSettingsPaneTest, ApplyStoresOnlyValidOverridesAndAReopenedPaneShowsThem) {
    // Created before the pane, so it also records what the pane posts while it is being shown.
    // That is why the tests clear it before the action they measure.
    panestest::StatusTexts status(center);
    auto pane = showPane();
    // A fresh installation: the id from the registered fallback, the other fields as the scene has them.
    EXPECT_EQ(pane->serverIdOverrideTextField.get_text(), "250");
    EXPECT_EQ(pane->serverIpAddressOverrideTextField.get_text(), "");

    // Failures store nothing, whichever field is greyed out.
    pane->serverIDButton.set_active(true);
    EXPECT_TRUE(pane->serverIdOverrideTextField.get_sensitive());
    EXPECT_FALSE(pane->serverIpAddressOverrideTextField.get_sensitive());
    // A snapshot of the whole file, compared after the loop, so a write to any key by a failed
    // apply would show up.
    const std::string before = TestEnvironment::readFile(defaults->filePath());
    struct Failure {
        const char* id;
        const char* address;
        const char* netmask;
        const char* text;
    };
    // Only ids that the field itself lets through are listed. "300" with "10.0.9" reports the
    // address and not the id, because the id's range is checked last.
    for (const Failure& f : {Failure{"", "10.0.0.9", "255.255.0.0", "Server Id is invalid"},
                             Failure{"256", "10.0.0.9", "255.255.0.0", "Server Id is invalid"},
                             Failure{"-1", "10.0.0.9", "255.255.0.0", "Server Id is invalid"},
                             Failure{"300", "10.0.9", "255.255.0.0", "Server Ip Address is invalid"},
                             Failure{"12", "10.0.0.9", "10.1.2.3", "Netmask is invalid"}}) {
        setFields(*pane, f.id, f.address, f.netmask);
        status.clear();
        pane->applyButton.clicked();
        // Comparing with a one-element list also proves that each click posts exactly one status.
        EXPECT_EQ(status.texts(), std::vector<std::string>{f.text}) << f.id << " " << f.address << " " << f.netmask;
        EXPECT_EQ(status.senders(), std::vector<const void*>{pane.get()});
        EXPECT_EQ(pane->serverIdOverrideTextField.get_text(), f.id); // kept as typed
    }
    EXPECT_EQ(TestEnvironment::readFile(defaults->filePath()), before);
    // The running engine must stay untouched as well as the file: it still has the id and netmask
    // it had before the failed attempts.
    EXPECT_EQ(engine->serverId(), 250);
    EXPECT_EQ(engine->clientNetMask(), "255.255.255.0");
    EXPECT_TRUE(logLines.empty());

    setFields(*pane, "12", "10.0.0.9", "255.255.0.0");
    status.clear();
    pane->applyButton.clicked();
    EXPECT_EQ(status.texts(), std::vector<std::string>{"Server override settings, successful"});
    EXPECT_EQ(logLines, std::vector<std::string>{"sever override settings set"});
    EXPECT_EQ(engine->serverId(), 12);
    EXPECT_EQ(engine->serverIpAddress()->ipAddress().value_or(""), "10.0.0.9");
    EXPECT_EQ(engine->clientNetMask(), "255.255.0.0");
    // A second instance on the same path, with nothing registered on it, so these values must come
    // from the file and not from the first instance's memory or from a fallback.
    platform::UserDefaults onDisk(defaults->filePath());
    EXPECT_EQ(onDisk.integer("serverid"), 12);
    EXPECT_EQ(onDisk.string("kDefaultsServerIpAddress").value_or(""), "10.0.0.9");
    EXPECT_EQ(onDisk.string("netmaskoverride").value_or(""), "255.255.0.0");

    // A new pane shows the applied texts, and opens in address mode whatever mode was used.
    window->remove();
    // The view is taken out of the window above before the pane that owns it is dropped. Releasing
    // the old pane also means the texts below can come only from the stored settings.
    pane.reset();
    status.clear();
    auto reopened = showPane();
    EXPECT_EQ(reopened->serverIdOverrideTextField.get_text(), "12");
    EXPECT_EQ(reopened->serverIpAddressOverrideTextField.get_text(), "10.0.0.9");
    EXPECT_EQ(reopened->netmaskOverrideTextField.get_text(), "255.255.0.0");
    EXPECT_TRUE(reopened->serverIPAButton.get_active());
    EXPECT_FALSE(reopened->serverIdOverrideTextField.get_sensitive());
    EXPECT_EQ(status.texts(), std::vector<std::string>{""}); // showing clears the status
}

TEST_F(AdvancedSettingsPaneTest, ResetFromAnyStateStoresTheDefaults) {
    panestest::StatusTexts status(center);
    auto pane = showPane();
    pane->serverIDButton.set_active(true);
    // Each field now holds something Apply would refuse, and id mode is selected. Reset must work
    // without checking the current texts, and must return to address mode.
    setFields(*pane, "", "10.0.9", "10.1.2.3");
    status.clear();
    pane->resetButton.clicked();
    EXPECT_EQ(pane->serverIdOverrideTextField.get_text(), "250");
    EXPECT_EQ(pane->netmaskOverrideTextField.get_text(), "255.255.255.0");
    EXPECT_EQ(pane->serverIpAddressOverrideTextField.get_text(), "0.0.0.0");
    EXPECT_TRUE(pane->serverIPAButton.get_active());
    EXPECT_FALSE(pane->serverIDButton.get_active());
    EXPECT_FALSE(pane->serverIdOverrideTextField.get_sensitive());
    EXPECT_TRUE(pane->serverIpAddressOverrideTextField.get_sensitive());
    EXPECT_EQ(status.texts(), std::vector<std::string>{"Advanced settings reset"});
    EXPECT_TRUE(logLines.empty()); // a reset logs nothing
    platform::UserDefaults onDisk(defaults->filePath());
    EXPECT_EQ(onDisk.integer("serverid"), 250);
    EXPECT_EQ(onDisk.string("kDefaultsServerIpAddress").value_or(""), "0.0.0.0");
    EXPECT_EQ(onDisk.string("netmaskoverride").value_or(""), "255.255.255.0");
    EXPECT_EQ(engine->serverIpAddress()->ipAddress().value_or(""), "0.0.0.0");
}

TEST_F(AdvancedSettingsPaneTest, SmbToggleWritesAndRemovesThePerformanceLine) {
    auto pane = showPane();
    EXPECT_EQ(pane->smbPerformanceEhancer.get_label(), "Enable"); // no nsmb.conf yet
    pane->smbPerformanceEhancer.clicked();
    // Starting without a file, the first click creates the whole [default] section, not just the
    // port445 line.
    EXPECT_EQ(TestEnvironment::readFile(nsmbConf()),
              "[default]\nsigning_required=no\nprotocol_vers_map=6\nport445=netbios_only\n");
    EXPECT_EQ(pane->smbPerformanceEhancer.get_label(), "Disable");
    pane->smbPerformanceEhancer.clicked();
    // The controller's rewrite leaves the line's place empty.
    EXPECT_EQ(TestEnvironment::readFile(nsmbConf()), "[default]\nsigning_required=no\nprotocol_vers_map=6\n\n");
    EXPECT_EQ(pane->smbPerformanceEhancer.get_label(), "Enable");
    // The title keeps its style through the changes.
    auto* label = dynamic_cast<Gtk::Label*>(pane->smbPerformanceEhancer.get_child());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(isColor(vessamont::textColor(*label), VessaMontColors::gray85()));
    EXPECT_EQ(label->get_xalign(), 0.5f);

    // A file holding the line anywhere reads "Disable" in a new pane.
    TestEnvironment::writeFile(nsmbConf(), "[other]\nport445=netbios_only\n");
    window->remove();
    auto again = showPane();
    EXPECT_EQ(again->smbPerformanceEhancer.get_label(), "Disable");
}

TEST_F(AdvancedSettingsPaneTest, LaunchAtLoginWritesTheAutostartEntryOrPutsTheBoxBack) {
    panestest::StatusTexts status(center);
    auto pane = showPane();
    // Showing a pane posts an empty status text; clearing it here lets the later check demand that
    // successful toggles post nothing.
    status.clear();
    EXPECT_TRUE(pane->launchAtStartUp.get_active()); // the fallback: on
    const std::string entry = platform::LoginItems::entryPath(kLauncherId);

    pane->launchAtStartUp.set_active(false);
    // Switching off does not delete the entry. It is written with hidden set, and switching on
    // clears that flag in the same file.
    ASSERT_TRUE(platform::LoginItems::readEntry(entry).has_value());
    EXPECT_TRUE(platform::LoginItems::readEntry(entry)->hidden);
    // The stored value is compared with the integer 0, and below with 1, although the registered
    // fallback is the boolean true.
    EXPECT_EQ(platform::UserDefaults(defaults->filePath()).object("lauchAtStartUp"), platform::UserDefaults::Value(0));

    pane->launchAtStartUp.set_active(true);
    EXPECT_FALSE(platform::LoginItems::readEntry(entry)->hidden);
    EXPECT_EQ(platform::UserDefaults(defaults->filePath()).object("lauchAtStartUp"), platform::UserDefaults::Value(1));
    EXPECT_TRUE(status.texts().empty());

    // Stored off, a new pane shows it off.
    pane->launchAtStartUp.set_active(false);
    window->remove();
    auto reopened = showPane();
    EXPECT_FALSE(reopened->launchAtStartUp.get_active());

    // A bundle without the launcher: the box goes back, nothing is stored, the user is told.
    applicationBundle = makeApplicationBundle(false);
    // Removes the entry left by the toggles above, so the last check proves that the failed
    // attempt wrote none.
    std::filesystem::remove_all(platform::LoginItems::autostartDirectory());
    window->remove();
    auto failing = showPane();
    // Taken after the pane is shown, so that only the failed toggle can cause a difference.
    const std::string stored = TestEnvironment::readFile(defaults->filePath());
    status.clear();
    // The pane opened with the box off, from the stored 0, so this is a real change and triggers
    // the handler. Exactly one status is expected, so putting the box back must not start and
    // report a second attempt.
    failing->launchAtStartUp.set_active(true);
    EXPECT_FALSE(failing->launchAtStartUp.get_active());
    EXPECT_EQ(status.texts(), std::vector<std::string>{"Launch at login could not be changed"});
    EXPECT_EQ(TestEnvironment::readFile(defaults->filePath()), stored);
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(AdvancedSettingsPaneTest, PresentationVersionTooltipsAndTheNumericIdField) {
    auto pane = showPane();
    EXPECT_EQ(pane->versionLabel.get_text(), "2.1.0 (57)");
    EXPECT_EQ(pane->loginHelperBundleIdentifier(), kLauncherId);
    // The check box starts on through the registered fallback, yet loginEnabled() is false here:
    // it does not follow that fallback.
    EXPECT_FALSE(pane->loginEnabled());

    EXPECT_EQ(pane->smbPerformanceEhancer.get_tooltip_text(),
              "Enable or disable SMB performance enhancements for this client machine");
    EXPECT_EQ(pane->resetButton.get_tooltip_text(), "Reset advanced settings to the defaults");
    EXPECT_EQ(pane->applyButton.get_tooltip_text(), "Apply any changes you have made to the advanced settings");
    EXPECT_EQ(pane->launchAtStartUp.get_tooltip_text(),
              "When enabled Vessamont will launch automattically when your login to or restart your Mac");
    EXPECT_EQ(pane->netmaskOverrideTextField.get_tooltip_text(),
              "Set the nextmask setting to match the server's custom setting");
    EXPECT_EQ(pane->serverIpAddressOverrideTextField.get_tooltip_text(),
              "Set the ip address used to communicate to the server");
    EXPECT_EQ(pane->serverIdOverrideTextField.get_tooltip_text(), "Set the id number used to communicate to the server");

    // Titles: gray85, left for the check box and radios, centred for the push buttons.
    struct Title {
        Gtk::Button* button;
        float xalign;
    };
    // Check boxes and radio buttons derive from Gtk::Button, so one table covers them all. The SMB
    // button's title is checked in its own test. 0.0 and 0.5 are exact in a float, so comparing
    // with EXPECT_EQ is sound.
    for (const Title& t : {Title{&pane->launchAtStartUp, 0.0f}, Title{&pane->serverIPAButton, 0.0f},
                           Title{&pane->serverIDButton, 0.0f}, Title{&pane->resetButton, 0.5f},
                           Title{&pane->applyButton, 0.5f}}) {
        auto* label = dynamic_cast<Gtk::Label*>(t.button->get_child());
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(isColor(vessamont::textColor(*label), VessaMontColors::gray85())) << t.button->get_label();
        EXPECT_EQ(label->get_xalign(), t.xalign) << t.button->get_label();
        EXPECT_TRUE(vessamont::isBackgroundStyleEmphasized(*t.button));
    }

    // While typing, the id field refuses a text that is not a whole number and keeps the last good one.
    EXPECT_EQ(pane->serverIdOverrideTextField.get_text(), "250");
    pane->serverIdOverrideTextField.set_text("25a");
    testsupport::runMainUntilIdle();
    EXPECT_EQ(pane->serverIdOverrideTextField.get_text(), "250");
    // "-1" is a whole number, so the field keeps it. Refusing it for its range is left to Apply.
    pane->serverIdOverrideTextField.set_text("-1");
    testsupport::runMainUntilIdle();
    EXPECT_EQ(pane->serverIdOverrideTextField.get_text(), "-1");
}

TEST_F(AdvancedSettingsPaneTest, StatusLineAndHoverBorderOnScreen) {
    auto pane = showPane();
    // Texts from any thread reach the pane's own line on the main thread.
    std::thread([this] {
        center->post(vessamont::kNotificationUpdateStatusLabel, nullptr,
                     {{vessamont::kUserInfoStatusLabel, std::string("Server Id is invalid")}});
    }).join();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return pane->statusLine().text() == "Server Id is invalid"; }));
    // The text is set before it is painted, so the screenshot has to wait for the next draw.
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(*window));
    panestest::screenshot(pane->view(), "advanced-settings");

    // The apply button idles in gray22 and turns accent blue when the pointer enters it.
    auto idle = GtkTestDisplay::drawWidget(pane->applyButton);
    // The sample point is the middle of the top edge, row 0, on the border and away from the
    // corners. Integer division rounds down: a width of 101 gives 50.
    const int middle = pane->applyButton.get_allocated_width() / 2;
    EXPECT_PIXEL(GtkTestDisplay::pixel(idle, middle, 0), VessaMontColors::gray22());
    panestest::sendEnterNotify(pane->applyButton);
    // The flag changes with the event itself, but the pixels follow only after the draw awaited
    // below. The same point is then sampled again, so only the colour can differ.
    EXPECT_TRUE(pane->applyButton.drawBorder());
    ASSERT_TRUE(GtkTestDisplay::waitForDraw(*window));
    auto hovered = panestest::screenshot(pane->applyButton, "advanced-settings-apply-hovered");
    EXPECT_PIXEL(GtkTestDisplay::pixel(hovered, middle, 0), VessaMontColors::accentBlue());
    // The reset and SMB buttons got their hover areas too.
    panestest::sendEnterNotify(pane->resetButton);
    panestest::sendEnterNotify(pane->smbPerformanceEhancer);
    EXPECT_TRUE(pane->resetButton.drawBorder());
    EXPECT_TRUE(pane->smbPerformanceEhancer.drawBorder());
}

} // namespace
