#pragma once
// The application's stored settings: each a static property over the user defaults with a fixed key
// and a value that applies while nothing is stored; the front end's view id (memory only); the
// version texts; the login-item setter; and the web view the settings are pushed to.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/runtime/UserDefaults.h"
#include "Platform/web/WebView.h"
#include "Vessamont_Connect/shell/FrontEndSender.h"

namespace vessamont {

class AppData {
public:
    // User-defaults keys of the settings.
    static constexpr const char* kStartupWithAutomount = "startupWithAutomount";
    static constexpr const char* kLaunchOnStartup = "launchOnStartup";
    static constexpr const char* kIsSmbPerformanceEnhancerOn = "isSmbPerformanceEnhancerOn";
    static constexpr const char* kSmbOn = "smbOn";
    static constexpr const char* kNfsOn = "nfsOn";
    static constexpr const char* kServerIpIdOverrideType = "serverIpIdOverrideType";
    static constexpr const char* kServerIpAddressOverride = "serverIpAddressOverride";
    static constexpr const char* kServerIdOverride = "serverIdOverride";
    static constexpr const char* kNetmaskOverride = "netmaskOverride";
    static constexpr const char* kNetworkInterfaceType = "networkInterfaceType";

    static AppData& shared();

    std::shared_ptr<platform::WebView> webview() const { return sender_.webview(); }
    void setWebview(std::shared_ptr<platform::WebView> webview) { sender_.setWebview(std::move(webview)); }
    // Evaluates calls in that web view, on the main queue; dropped while there is none.
    const FrontEndSender& sender() const { return sender_; }

    // The settings push: logs, then builds the app-data object on a user-initiated global queue
    // and hands it to setAppData on the main queue. Returns at once.
    static void syncFrontEnd();
    // Builds the app-data object (it runs the ZeroTier client: never on the main thread).
    static void sendAppData();
    // Main thread: "setAppData('<json>');" in the web view, when there is one.
    static void setAppData(const std::string& json);
    // "flushServiceData();" in the web view, on the main queue.
    static void flushServiceData();
    // The 16 members that sendAppData sends, read now.
    static nlohmann::json appDataObject();
    // "<version> (<build>)".
    static std::string versionText(const std::string& version, const std::string& build);

    static bool startupWithAutomount();
    static bool setStartupWithAutomount(bool value);
    // The start-up run's one-shot: reads the flag and, when it is set, clears it in the same update
    // of the defaults, so of two overlapping runs only one sees it set. True when it was set.
    static bool takeStartupWithAutomount();
    static bool launchOnStartup();
    // Switches the launcher's login item and records the choice (also when switching failed).
    // False when the choice could not be saved.
    static bool setLaunchOnStartup(bool on);
    // The front end's settings switches: each logs its line and stores the value; false when it
    // could not be saved (the value before stays).
    static bool setSmbOn(bool on);
    static bool setNfsOn(bool on);
    // Adds or removes the SMB performance line of nsmb.conf; stores the value only when that worked.
    // A change that cannot be saved is logged, as a failed change of the file is.
    static void setSmbPerformanceEnhancer(bool on);
    static bool isSmbPerformanceEnhancerOn();
    static bool smbOn();
    static bool nfsOn();
    static std::string serverIpIdOverrideType();
    static std::string serverIpAddressOverride();
    static std::string serverIdOverride();
    static std::string netmaskOverride();
    static std::string networkInterfaceType();

    // The front end's current view id; never stored.
    static std::string viewId();
    static void setViewId(std::string viewId);

    // The address overrides of the advanced settings and of connection set-up, stored unchanged.
    // False when the text could not be saved.
    static bool setServerIpAddressOverride(const std::string& text);
    static bool setNetmaskOverride(const std::string& text);

    // The newest version and build an update check reported; memory only, empty at start.
    static std::string updateVersion();
    static void setUpdateVersion(std::string version);
    static std::string updateBuild();
    static void setUpdateBuild(std::string build);

    static std::string appVersion(); // CFBundleShortVersionString, empty when missing
    static std::string appBuild();   // CFBundleVersion, empty when missing

    // A Boolean setting: its stored (or registered) reading, else the given value.
    static bool readBool(const std::string& key, bool whileAbsent);
    // The Boolean reading of a stored value.
    static bool boolReading(const platform::UserDefaults::Value& value);
    // A text setting: its stored (or registered) text, a stored number as decimal text, else the
    // given value.
    static std::string readString(const std::string& key, const std::string& whileAbsent);
    // The writing rule of every setting: register {key: value}, then store the value. When it
    // cannot be stored the registration goes back to what it was and the failure is logged: false.
    static bool writeSetting(const std::string& key, const platform::UserDefaults::Value& value);

private:
    // Stores the value; when that fails, puts back the registration before the change.
    static bool store(const std::string& key, const platform::UserDefaults::Value& value,
                      std::optional<platform::UserDefaults::Value> registeredBefore);

    AppData() = default;

    FrontEndSender sender_;
};

} // namespace vessamont
