/*
 * Keeps the application's settings in the user defaults and sends a snapshot of them to the web
 * page. Reads go through readBool and readString, which turn whatever type is stored into the
 * wanted one and use a fallback when the key is absent. The plain setters go through writeSetting
 * and then store, which undoes the registered value when saving fails. A front-end sync gathers
 * the values on a background queue, turns them into JSON text and passes that text to the main
 * queue for sending. The view id and the update texts live only in memory, each group behind its
 * own mutex.
 */
#include "Vessamont_Connect/shares/AppData.h"

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "KivoClientKit/SMBPerformanceController.h"
#include "Platform/desktop/LoginItems.h"
#include "Platform/network/Workspace.h"
#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/ProcessInfo.h"
#include "Platform/runtime/Text.h"
#include "Platform/web/ScriptCall.h"
#include "Vessamont_Connect/remote/RemoteAccess.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace vessamont {
namespace {

// A function-local static is built once, on first use, even when several threads arrive together,
// so the lock exists before anything can need it.
std::mutex& viewIdMutex() {
    static std::mutex m;
    return m;
}

std::string& viewIdStorage() {
    static std::string id;
    return id;
}

// A key missing from the bundle's information gives the empty text, so callers never handle an
// absent value.
std::string infoText(const std::string& key) {
    return platform::Bundle::main().infoValue(key).value_or(std::string());
}

} // namespace

// Since the instance is never deleted, no destructor runs at exit while a queued block might still
// be using it.
AppData& AppData::shared() {
    static AppData* instance = new AppData(); // kept for the life of the process
    return *instance;
}

// Returns before any value is gathered, so the page gets the settings as they are when the queued
// block runs, not as they were at the call.
void AppData::syncFrontEnd() {
    kivo::Logger::shared().addTextToLogFile(std::string("AppData: syncFrontEnd()"));
    platform::DispatchQueue::global(platform::QualityOfService::userInitiated)->async([] { sendAppData(); });
}

// Each value is read on its own, without a common lock, so a setting changed meanwhile can appear
// beside older ones.
nlohmann::json AppData::appDataObject() {
    nlohmann::json object = nlohmann::json::object();
    object["initialized"] = true;
    object["isSmbPerformanceEnhancerOn"] = isSmbPerformanceEnhancerOn();
    object["serverIpIdOverrideType"] = serverIpIdOverrideType();
    object["serverIpAddressOverride"] = serverIpAddressOverride();
    object["serverIdOverride"] = serverIdOverride();
    object["netmaskOverride"] = netmaskOverride();
    object["launchOnStartup"] = launchOnStartup();
    object["version"] = versionText(appVersion(), appBuild());
    object["networkInterfaceType"] = networkInterfaceType();
    object["serverFound"] = kivo::KivoServerCommunication::shared().serverFound();
    object["nfsOn"] = nfsOn();
    object["smbOn"] = smbOn();
    object["zeroTierNetworkId"] = RemoteAccess::getNetworkId();
    object["zeroTierHostId"] = RemoteAccess::getHostId();
    object["isZeroTierInstalled"] = RemoteAccess::isZeroTierInstalled();
    object["macOsMinorVersion"] = platform::ProcessInfo::operatingSystemVersion().minorVersion;
    // Lets the page offer "Network settings…" only when a program for it is installed.
    object["networkSettings"] = {{"available", !platform::Workspace::networkSettingsCommand().empty()},
                                 {"programs", platform::Workspace::networkSettingsPrograms()}};
    return object;
}

// Version "2.1" and build "45" give "2.1 (45)"; two empty texts still give " ()".
std::string AppData::versionText(const std::string& version, const std::string& build) {
    return version + " (" + build + ")";
}

// Gathering happens on the calling thread; only the finished text crosses to the main queue. The
// block owns that text by move, because the local variable is gone by the time it runs.
void AppData::sendAppData() {
    std::string json = platform::ScriptCall::compactJson(appDataObject());
    platform::DispatchQueue::main()->async([json = std::move(json)] { setAppData(json); });
}

void AppData::setAppData(const std::string& json) {
    shared().sender().sendNow(platform::ScriptCall::withString("setAppData", json));
}

void AppData::flushServiceData() { shared().sender().send(platform::ScriptCall::withoutArgument("flushServiceData")); }

// The fallback counts only while the key has no value at all. A value of an unusable type, such as
// an array, reads as false even where the fallback is true.
bool AppData::readBool(const std::string& key, bool whileAbsent) {
    const auto value = platform::UserDefaults::standard()->object(key);
    return value ? boolReading(*value) : whileAbsent;
}

bool AppData::boolReading(const platform::UserDefaults::Value& value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0.0;
    }
    if (value.is_string()) {
        // The Boolean reading of a text: "true"/"yes" in any case, or a number that is not zero.
        const std::string text = platform::Text::lowercased(value.get<std::string>());
        if (text == "true" || text == "yes") {
            return true;
        }
        // atoi reads leading digits and gives 0 when there are none: "1" is true, while "0", "off"
        // and the empty text are false.
        return std::atoi(text.c_str()) != 0;
    }
    return false;
}

// Numbers and Booleans are accepted as well as text: a stored number 250 reads as "250" and a
// stored true as "1". An array, an object or null gives the empty text, not the fallback.
std::string AppData::readString(const std::string& key, const std::string& whileAbsent) {
    const auto value = platform::UserDefaults::standard()->object(key);
    if (!value) {
        return whileAbsent;
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? "1" : "0";
    }
    if (value->is_number()) {
        return value->dump();
    }
    return std::string();
}

// The registered value is replaced first, and its predecessor goes to store, which needs it to
// undo the change. False means the value was not saved.
bool AppData::writeSetting(const std::string& key, const platform::UserDefaults::Value& value) {
    auto registeredBefore = platform::UserDefaults::standard()->replaceRegistered(key, value);
    return store(key, value, std::move(registeredBefore));
}

// Expects the caller to have replaced the registered value already. An empty registeredBefore
// means that none was registered before.
bool AppData::store(const std::string& key, const platform::UserDefaults::Value& value,
                    std::optional<platform::UserDefaults::Value> registeredBefore) {
    auto defaults = platform::UserDefaults::standard();
    if (defaults->set(key, value)) {
        return true;
    }
    // Not saved: reads go back to what they gave before, the registered value included.
    defaults->replaceRegistered(key, std::move(registeredBefore));
    kivo::Logger::shared().addTextToLogFile("AppData: cannot save " + key);
    return false;
}

bool AppData::startupWithAutomount() { return readBool(kStartupWithAutomount, true); }

bool AppData::setStartupWithAutomount(bool value) { return writeSetting(kStartupWithAutomount, value); }

// Tells whether the flag was set and clears it in the same step. With nothing stored or
// registered, the first call takes the fallback true, writes false and returns true; the next call
// finds false and returns false.
bool AppData::takeStartupWithAutomount() {
    auto defaults = platform::UserDefaults::standard();
    // What a read gives while nothing is stored (a registered value, else true).
    const bool whileNotStored = readBool(kStartupWithAutomount, true);
    bool wasSet = false;
    bool looked = false;
    defaults->update(kStartupWithAutomount,
                     [&](const std::optional<platform::UserDefaults::Value>& stored) -> std::optional<platform::UserDefaults::Value> {
                         looked = true;
                         wasSet = stored ? boolReading(*stored) : whileNotStored;
                         // A flag that is not set is handed back as found, so an absent key stays
                         // absent.
                         return wasSet ? platform::UserDefaults::Value(false) : stored;
                     });
    if (!looked) {
        wasSet = whileNotStored; // the settings cannot be read: the registered values stand for them
    }
    if (wasSet) {
        // Registering false as well keeps a later read from falling back to true when nothing is
        // stored.
        defaults->registerDefaults(nlohmann::json{{kStartupWithAutomount, false}});
    }
    return wasSet;
}

bool AppData::launchOnStartup() { return readBool(kLaunchOnStartup, true); }

// The result tells only whether the preference was saved. The outcome of the login item change
// goes to the log and to standard output, and the preference is written in either case.
bool AppData::setLaunchOnStartup(bool on) {
    auto& log = kivo::Logger::shared();
    log.addTextToLogFile(std::string("AppData: setLaunchOnStartup(") + (on ? "true" : "false"));
    const std::string launcher = platform::Bundle::main().launcherBundleIdentifier();
    if (platform::LoginItems::setEnabled(launcher, on)) {
        if (on) {
            log.addTextToLogFile(std::string("login item was turned on"));
            std::cout << "The login item was turned on" << std::endl;
        } else {
            log.addTextToLogFile(std::string("login item was turned off"));
            std::cout << "The login item was turned off" << std::endl;
        }
    } else {
        log.addTextToLogFile(std::string("There was a problem setting login item"));
        std::cout << "There was an issue setting the login item" << std::endl;
    }
    return writeSetting(kLaunchOnStartup, on);
}

bool AppData::setSmbOn(bool on) {
    kivo::Logger::shared().addTextToLogFile(std::string("AppDate: setSmbOn(") + (on ? "true" : "false"));
    return writeSetting(kSmbOn, on);
}

bool AppData::setNfsOn(bool on) {
    kivo::Logger::shared().addTextToLogFile(std::string("AppDate: setNfsOn(") + (on ? "true" : "false"));
    return writeSetting(kNfsOn, on);
}

// The setting is stored only after the controller reports success, so the order of the two steps
// matters.
void AppData::setSmbPerformanceEnhancer(bool on) {
    auto registeredBefore = platform::UserDefaults::standard()->replaceRegistered(kIsSmbPerformanceEnhancerOn, on);
    kivo::SMBPerformanceController controller;
    if (on) {
        if (controller.enableOrAppendSmbPerformanceEhancement()) {
            store(kIsSmbPerformanceEnhancerOn, true, std::move(registeredBefore));
        } else {
            kivo::Logger::shared().addTextToLogFile(std::string("SMB Performance adding performance enhancement failed"));
        }
    } else {
        if (controller.deleteSmbPerformanceSettings()) {
            store(kIsSmbPerformanceEnhancerOn, false, std::move(registeredBefore));
        } else {
            kivo::Logger::shared().addTextToLogFile(
                std::string("SMB Performance deleting performance enhancement failed"));
        }
    }
}

bool AppData::isSmbPerformanceEnhancerOn() { return readBool(kIsSmbPerformanceEnhancerOn, false); }
bool AppData::smbOn() { return readBool(kSmbOn, true); }
bool AppData::nfsOn() { return readBool(kNfsOn, true); }
std::string AppData::serverIpIdOverrideType() { return readString(kServerIpIdOverrideType, "serverIp"); }
std::string AppData::serverIpAddressOverride() { return readString(kServerIpAddressOverride, "0.0.0.0"); }
std::string AppData::serverIdOverride() { return readString(kServerIdOverride, "250"); }
std::string AppData::netmaskOverride() { return readString(kNetmaskOverride, "255.255.255.0"); }
std::string AppData::networkInterfaceType() { return readString(kNetworkInterfaceType, "direct"); }

// The returned copy is made before the lock is released, so a concurrent setViewId cannot change
// it halfway.
std::string AppData::viewId() {
    std::lock_guard lock(viewIdMutex());
    return viewIdStorage();
}

void AppData::setViewId(std::string viewId) {
    std::lock_guard lock(viewIdMutex());
    viewIdStorage() = std::move(viewId);
}

std::string AppData::appVersion() { return infoText("CFBundleShortVersionString"); }
std::string AppData::appBuild() { return infoText("CFBundleVersion"); }

// The text is stored exactly as given; its format is not checked here.
bool AppData::setServerIpAddressOverride(const std::string& text) {
    kivo::Logger::shared().addTextToLogFile("AppDate: setServerIpAddressOverride(" + text);
    return writeSetting(kServerIpAddressOverride, text);
}

bool AppData::setNetmaskOverride(const std::string& text) {
    kivo::Logger::shared().addTextToLogFile("AppDate: setNetmaskOverride(" + text);
    return writeSetting(kNetmaskOverride, text);
}

namespace {

// One mutex guards both texts, but each accessor locks for a single text. Between setUpdateVersion
// and setUpdateBuild a reader can therefore meet the new version with the previous build.
struct UpdateTexts {
    std::mutex mutex;
    std::string version;
    std::string build;
};

UpdateTexts& updateTexts() {
    static UpdateTexts texts;
    return texts;
}

} // namespace

std::string AppData::updateVersion() {
    std::lock_guard lock(updateTexts().mutex);
    return updateTexts().version;
}

void AppData::setUpdateVersion(std::string version) {
    std::lock_guard lock(updateTexts().mutex);
    updateTexts().version = std::move(version);
}

std::string AppData::updateBuild() {
    std::lock_guard lock(updateTexts().mutex);
    return updateTexts().build;
}

void AppData::setUpdateBuild(std::string build) {
    std::lock_guard lock(updateTexts().mutex);
    updateTexts().build = std::move(build);
}

} // namespace vessamont
