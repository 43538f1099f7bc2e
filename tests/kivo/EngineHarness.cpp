/*
 * Builds an engine whose surroundings a test controls: files under a test home and sysroot, a
 * logger and notification center of its own, set answers for machine facts, and a fixture in place
 * of the admin command. Construction clears old files, sets up the logger, center and progress
 * observer, and makes the engine last; destruction releases the engine before the things it
 * reports to. Progress texts and scripts are collected by handlers under one mutex, and the
 * readers return copies made under the same lock. Log lines and admin calls are read back from
 * files instead.
 */
#include "EngineHarness.h"

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "Platform/system/AppleScript.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using testsupport::TestEnvironment;

namespace enginetest {
namespace {

// Gives each harness a clean start with an empty etc directory. The error_code overloads keep a
// missing file from throwing. The paths do not belong to one harness, so building a second one
// while the first is in use deletes the first one's files.
void clearEngineFiles() {
    std::error_code ec;
    for (const char* name : {".tmphosts", ".tempmyricomsettings", ".tempnfs.conf", ".defaulthosts", "Library"}) {
        fs::remove_all(TestEnvironment::home() + "/" + name, ec);
    }
    fs::remove_all(TestEnvironment::sysroot() + "/etc", ec);
    fs::create_directories(TestEnvironment::sysroot() + "/etc", ec);
    // A call record left by an earlier test would show up in adminCalls(), and a left cancel file
    // would keep the cancel switched on.
    fs::remove(TestEnvironment::sysroot() + "/.admin-calls", ec);
    fs::remove(TestEnvironment::sysroot() + "/.admin-cancel", ec);
}

} // namespace

kivo::KivoServerCommunication::Settings EngineHarness::fastSettings() {
    kivo::KivoServerCommunication::Settings settings;
    // Zero waits keep tests from spending real time on settling and polling.
    settings.mediaSettleWait = std::chrono::milliseconds(0);
    settings.dhcpPollPause = std::chrono::milliseconds(0);
    settings.systemOwnsNfsSettings = false;
    return settings;
}

EngineHarness::EngineHarness() : EngineHarness(Options{}) {}

EngineHarness::EngineHarness(const Options& options)
    : adminCommand_("VESSAMONT_ADMIN_COMMAND", std::string(VESSAMONT_TEST_FIXTURES) + "/engine/admin-command"),
      logHome_(TestEnvironment::makeTempDir("log-")) {
    clearEngineFiles();
    logger = kivo::Logger::make(logHome_);
    center = platform::NotificationCenter::make();
    // Registered before the engine exists, so progress posted during construction is kept too. No
    // sender is given because the engine's address is not known yet.
    progressObservation_ = center->addObserver(
        kivo::kNotificationConfigurationProgress, nullptr, [this](const platform::Notification& notification) {
            if (const auto* text =
                    platform::userInfoValue<std::string>(notification.userInfo, kivo::kUserInfoConfigurationProgress)) {
                const std::lock_guard lock(mutex_);
                progress_.push_back(*text);
            }
        });

    kivo::KivoServerCommunication::Dependencies deps;
    deps.logger = logger;
    deps.notificationCenter = center;
    deps.processorCount = options.processorCount;
    deps.physicalMemory = options.physicalMemory;
    // These handlers copy the values they need: options is a reference and may be a temporary, as
    // in the default constructor, while the engine can call the handlers long after it is gone.
    deps.hardwareModel = [model = options.model] { return model; };
    deps.cpuFrequency = [frequency = options.cpuFrequency] { return frequency; };
    // An empty optional, which is different from a list with no interfaces in it.
    deps.interfaceAddresses = [] { return std::optional<std::vector<platform::InterfaceAddress>>(); };
    deps.mountedVolumePaths = [] { return std::vector<std::string>(); };
    deps.hostName = [name = options.hostName] { return name; };
    deps.runAppleScript = [this](const std::string& script) {
        {
            // The lock covers only the recording and is released before the script runs, so a slow
            // script does not block scripts() or the progress handler. A script that cannot be
            // made into an AppleScript is recorded all the same and gives a default outcome.
            const std::lock_guard lock(mutex_);
            scripts_.push_back(script);
        }
        const auto appleScript = platform::AppleScript::make(script);
        if (!appleScript) {
            return kivo::ScriptOutcome{};
        }
        return kivo::ScriptOutcome{true, appleScript->execute()};
    };
    deps.settings = options.settings;
    // Both branches move deps away, so nothing may be read from it after this.
    engine = options.makeEngine ? options.makeEngine(std::move(deps))
                                : kivo::KivoServerCommunication::make(std::move(deps));
    // Takes the lines of the construction, so a test's first takeLog() returns only what was
    // logged afterwards.
    takeLog();
}

EngineHarness::~EngineHarness() {
    // The test for null allows for an engine that a test has already released. Waiting comes first
    // because background work can still call handlers that use this object's members.
    if (engine) {
        engine->waitForBackgroundWork(std::chrono::seconds(10));
    }
    engine.reset();
    progressObservation_.remove();
    if (logger) {
        logger->drain();
    }
}

// Reads the whole file each time and returns the lines past logLinesTaken_, without their time
// stamps. With 5 lines taken and 8 in the file, it returns those at 5, 6 and 7 and sets the
// counter to 8.
std::vector<std::string> EngineHarness::takeLog() {
    logger->drain();
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4} )");
    std::vector<std::string> lines;
    std::string text = TestEnvironment::readFile(logger->logFilePath());
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A line without a stamp, such as the second line of a longer message, passes through
        // unchanged.
        lines.push_back(std::regex_replace(line, stamp, "", std::regex_constants::format_first_only));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    std::vector<std::string> fresh;
    for (std::size_t i = logLinesTaken_; i < lines.size(); ++i) {
        fresh.push_back(lines[i]);
    }
    logLinesTaken_ = std::max(logLinesTaken_, lines.size());
    return fresh;
}

std::vector<std::string> EngineHarness::scripts() const {
    const std::lock_guard lock(mutex_);
    return scripts_;
}

std::vector<std::string> EngineHarness::progress() {
    // Has to come before the lock: the progress handler needs mutex_ to finish, so waiting with it
    // held would stall until the time limit.
    engine->waitForBackgroundWork(std::chrono::seconds(10));
    const std::lock_guard lock(mutex_);
    return progress_;
}

std::vector<std::string> EngineHarness::adminCalls() {
    const std::string path = TestEnvironment::sysroot() + "/.admin-calls";
    std::vector<std::string> calls;
    if (!fs::exists(path)) {
        return calls;
    }
    const std::string text = TestEnvironment::readFile(path);
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        // On a last line without a newline, end is npos and the count becomes huge; substr cuts it
        // at the end of the text.
        calls.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return calls;
}

// The presence of the file is the switch, so its text is empty. Switching off twice is harmless,
// as a missing file raises no error.
void EngineHarness::cancelAdminPrompt(bool cancel) {
    const std::string path = TestEnvironment::sysroot() + "/.admin-cancel";
    if (cancel) {
        TestEnvironment::writeFile(path, "");
    } else {
        std::error_code ec;
        fs::remove(path, ec);
    }
}

std::string EngineHarness::home() { return TestEnvironment::home(); }
std::string EngineHarness::sysroot() { return TestEnvironment::sysroot(); }
std::string EngineHarness::etc(const std::string& name) { return TestEnvironment::sysroot() + "/etc/" + name; }
std::string EngineHarness::read(const std::string& path) { return TestEnvironment::readFile(path); }
void EngineHarness::write(const std::string& path, const std::string& text) { TestEnvironment::writeFile(path, text); }
// Looks at the link itself, so a symbolic link with a missing target still exists here.
bool EngineHarness::exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// Does not follow links. The mask drops the file type but keeps the set-id and sticky bits:
// 0100644 gives 0644. A path that cannot be read gives 0.
unsigned EngineHarness::mode(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

unsigned EngineHarness::owner(const std::string& path) {
    struct stat info {};
    // Failure gives the largest unsigned value, because 0 is the user id of root.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : ~0u;
}

std::shared_ptr<kivo::NetworkService> EngineHarness::service(const std::string& name, const std::string& configuration,
                                                              const std::string& ip, const std::string& mask,
                                                              const std::string& device) {
    // Goes through decode() instead of setting fields one by one; what the caller does not supply
    // is an empty text, apart from the fixed hardware port.
    const nlohmann::json coded = {{"serviceName", name},   {"configuration", configuration},
                                  {"ipAddress", ip},       {"subnetMask", mask},
                                  {"routerAddress", ""},   {"clientID", ""},
                                  {"iPv6Status", ""},      {"iPv5RouterAddress", ""},
                                  {"hardwareAddress", ""}, {"deviceEn", device},
                                  {"hardwarePort", "Ethernet"}, {"activeStatus", ""}};
    return kivo::NetworkService::decode(coded);
}

} // namespace enginetest
