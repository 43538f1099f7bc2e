#include "Vessamont_Connect/shares/AppData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include <sys/resource.h>

#include "KivoClientKit/Logger.h"
#include "Platform/desktop/LoginItems.h"
#include "Platform/runtime/UserDefaults.h"
#include "support/TestEnvironment.h"

using testsupport::TestEnvironment;
using vessamont::AppData;

namespace {

// The keys of the settings table; the tests start with none of them stored.
const char* const kSettingKeys[] = {
    "startupWithAutomount", "launchOnStartup",  "isSmbPerformanceEnhancerOn", "smbOn",
    "nfsOn",                "serverIpIdOverrideType", "serverIpAddressOverride", "serverIdOverride",
    "netmaskOverride",      "networkInterfaceType",
};

class AppDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key : kSettingKeys) {
            platform::UserDefaults::standard()->remove(key);
        }
    }

    static std::string storedFile() {
        return TestEnvironment::readFile(platform::UserDefaults::standard()->filePath());
    }
    // The value written to the defaults file under the key, if any.
    static nlohmann::json stored(const std::string& key) {
        const auto file = nlohmann::json::parse(storedFile(), nullptr, false);
        return file.is_object() && file.contains(key) ? file[key] : nlohmann::json();
    }

    static std::string logText() {
        kivo::Logger::shared().drain();
        return TestEnvironment::readFile(TestEnvironment::home() + "/.vessamont.log");
    }
};

TEST_F(AppDataTest, EverySettingReadsItsValueWhileNothingIsStored) {
    EXPECT_TRUE(AppData::startupWithAutomount());
    EXPECT_TRUE(AppData::launchOnStartup());
    EXPECT_FALSE(AppData::isSmbPerformanceEnhancerOn());
    EXPECT_TRUE(AppData::smbOn());
    EXPECT_TRUE(AppData::nfsOn());
    EXPECT_EQ(AppData::serverIpIdOverrideType(), "serverIp");
    EXPECT_EQ(AppData::serverIpAddressOverride(), "0.0.0.0");
    EXPECT_EQ(AppData::serverIdOverride(), "250");
    EXPECT_EQ(AppData::netmaskOverride(), "255.255.255.0");
    EXPECT_EQ(AppData::networkInterfaceType(), "direct");
}

TEST_F(AppDataTest, AStoredValueWinsOverTheValueWhileAbsentEvenWhenFalseOrEmpty) {
    auto defaults = platform::UserDefaults::standard();
    defaults->set("smbOn", false);
    defaults->set("isSmbPerformanceEnhancerOn", true);
    defaults->set("networkInterfaceType", "");
    defaults->set("serverIdOverride", 12); // another kind: its decimal text
    EXPECT_FALSE(AppData::smbOn());
    EXPECT_TRUE(AppData::isSmbPerformanceEnhancerOn());
    EXPECT_EQ(AppData::networkInterfaceType(), "");
    EXPECT_EQ(AppData::serverIdOverride(), "12");
}

TEST_F(AppDataTest, WritingRegistersAndStoresAndARegisteredValueIsNeverWritten) {
    AppData::setStartupWithAutomount(false);
    EXPECT_FALSE(AppData::startupWithAutomount());
    EXPECT_EQ(stored("startupWithAutomount"), false) << storedFile();

    // Registered only (as the SMB performance setter leaves it when its change fails).
    platform::UserDefaults::standard()->registerDefaults(nlohmann::json{{"nfsOn", false}});
    EXPECT_FALSE(AppData::nfsOn());
    EXPECT_TRUE(stored("nfsOn").is_null()) << storedFile();
    // Once stored, the persistent value wins over the registered one.
    platform::UserDefaults::standard()->set("nfsOn", true);
    EXPECT_TRUE(AppData::nfsOn());
}

TEST_F(AppDataTest, ViewIdLivesInMemoryOnly) {
    EXPECT_EQ(AppData::viewId(), "");
    AppData::setViewId("shares");
    EXPECT_EQ(AppData::viewId(), "shares");
    EXPECT_EQ(storedFile().find("shares"), std::string::npos);
    AppData::setViewId("");
}

TEST_F(AppDataTest, VersionTextsComeFromTheBundle) {
    // The test program carries the build's info values.
    EXPECT_FALSE(AppData::appVersion().empty());
    EXPECT_FALSE(AppData::appBuild().empty());
}

TEST_F(AppDataTest, LaunchAtLoginIsRecordedWhetherOrNotTheLoginItemChanged) {
    // The test program's bundle carries no launcher: switching on fails, switching off (nothing
    // registered) succeeds; the choice is recorded both times.
    AppData::setLaunchOnStartup(true);
    EXPECT_TRUE(AppData::launchOnStartup());
    std::string log = logText();
    EXPECT_NE(log.find(" AppData: setLaunchOnStartup(true\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" There was a problem setting login item\n"), std::string::npos) << log;

    AppData::setLaunchOnStartup(false);
    EXPECT_FALSE(AppData::launchOnStartup());
    EXPECT_EQ(stored("launchOnStartup"), false) << storedFile();
    log = logText();
    EXPECT_NE(log.find(" AppData: setLaunchOnStartup(false\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" login item was turned off\n"), std::string::npos) << log;
    // The native pane's own key is left alone.
    EXPECT_TRUE(stored("lauchAtStartUp").is_null());
}

} // namespace

// A setting that cannot be saved (the file size limit holds for root too) reads as it did before:
// the value registered for the change goes as well.
TEST_F(AppDataTest, ASettingThatCannotBeSavedReadsAsBefore) {
    const struct {
        const char* what;
        std::function<bool()> change;
        std::function<std::string()> read;
        const char* before;
    } cases[] = {
        {"smbOn", [] { return AppData::setSmbOn(false); }, [] { return std::to_string(AppData::smbOn()); }, "1"},
        {"nfsOn", [] { return AppData::setNfsOn(false); }, [] { return std::to_string(AppData::nfsOn()); }, "1"},
        {"launchOnStartup", [] { return AppData::setLaunchOnStartup(false); },
         [] { return std::to_string(AppData::launchOnStartup()); }, "1"},
        {"serverIpAddressOverride", [] { return AppData::setServerIpAddressOverride("10.9.9.9"); },
         [] { return AppData::serverIpAddressOverride(); }, "0.0.0.0"},
        {"netmaskOverride", [] { return AppData::setNetmaskOverride("255.255.0.0"); },
         [] { return AppData::netmaskOverride(); }, "255.255.255.0"},
    };
    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rlimit tiny = before;
        tiny.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
        const bool saved = c.change();
        ::setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_FALSE(saved);
        EXPECT_EQ(c.read(), c.before);
        EXPECT_TRUE(stored(c.what).is_null());
    }
    std::signal(SIGXFSZ, ignored);
    EXPECT_TRUE(AppData::setSmbOn(false));
    EXPECT_FALSE(AppData::smbOn());
}
