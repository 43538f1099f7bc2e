/*
 * Switches Spotlight indexing of a share by wrapping mdutil commands in AppleScript sources and
 * passing them to the caller's script runner. The two ways of switching on that report a result
 * share enable(), which erases the index, switches indexing on and then reads mdutil's status.
 * That status query starts mdutil directly as a process and bypasses the runner. The alert
 * presenter is process-wide state behind a mutex.
 */
#include "KivoClientKit/SpotlightController.h"

#include "KivoClientKit/AppleScriptErrorLog.h"

#include <mutex>
#include <utility>

#include "KivoClientKit/Logger.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/Process.h"
#include "Platform/runtime/ProcessInfo.h"
#include "Platform/runtime/SystemPaths.h"
#include "Platform/runtime/Text.h"
#include "Platform/system/ShellQuote.h"
#include "Platform/system/SystemTools.h"

namespace kivo {
namespace {

constexpr const char* kVolumesPrefix = "/Volumes/";
constexpr const char* kSpotlightStoreFolder = "/private/var/db/Spotlight-V100/Volumes/";
constexpr const char* kMdutil = "/usr/bin/mdutil";
constexpr const char* kAlertText = "There was an error apptempting to index the SMB share";

struct Settings {
    std::mutex mutex;
    std::shared_ptr<SpotlightAlertPresenter> presenter;
};

// A function-local static is built on first use, with thread-safe initialization, so it is ready
// whichever thread or start-up code asks first.
Settings& settings() {
    static Settings s;
    return s;
}

void presentAlert(const std::string& text) {
    // The pointer is copied under the lock and used after the lock is released. The alert blocks
    // until the user dismisses it, and a held mutex would block setAlertPresenter for as long. The
    // copy also keeps the presenter alive if it is replaced meanwhile.
    std::shared_ptr<SpotlightAlertPresenter> presenter;
    {
        std::lock_guard lock(settings().mutex);
        presenter = settings().presenter;
    }
    if (presenter) {
        presenter->presentAlert(text);
    }
}

void log(const std::string& line) { Logger::shared().addTextToLogFile(line); }

// A name with "/" or NUL, or "." or "..", would address another folder than the share's own
// mount point (and "-E" would erase that folder's index).
bool namesAShare(const std::string& shareName) {
    // An empty name would leave the volumes folder itself as the target. Dots within a longer
    // name, as in "a..b", are accepted.
    return !shareName.empty() && shareName != "." && shareName != ".." &&
           shareName.find('/') == std::string::npos && shareName.find('\0') == std::string::npos;
}

// do shell script "<mdutil> <options> '<mount point>'" without administrator privileges.
std::string mdutilScript(const std::string& options, const std::string& shareName) {
    // Quoting has two layers, and their order matters: first the paths for the shell, then the
    // whole command for the AppleScript literal around it. The options stay unquoted so that "-i
    // on" reaches mdutil as two arguments; they must therefore be fixed text, never input.
    const std::string command = platform::ShellQuote::quote(platform::SystemTools::resolve(kMdutil)) + " " +
                                options + " " +
                                platform::ShellQuote::quote(platform::SystemPaths::resolve(kVolumesPrefix + shareName));
    return "do shell script \"" + platform::AppleScript::escapeForAppleScriptString(command) + "\"\n";
}

void handleEnableError(const platform::AppleScriptError& error, const std::string& mountPoint) {
    // An error without a number and a cancellation by the user are neither logged nor alerted;
    // enable() still returns a failure for both. This check also makes the later use of
    // *error.number valid.
    if (!error.number || *error.number == platform::AppleScript::kUserCancelled) {
        return;
    }
    log("ERROR indexing smb share " + mountPoint);
    log("ERROR apple script error message: " + error.message.value_or("") +
        " error number: " + std::to_string(*error.number));
    presentAlert(kAlertText);
}

bool statusReportsEnabled(const std::string& shareName) {
    const platform::ProcessResult result = platform::Process::run(
        platform::SystemTools::resolve(kMdutil), {"-s", platform::SystemPaths::resolve(kVolumesPrefix + shareName)});
    // Output that is not valid UTF-8 is treated as empty and so as not enabled. The exit status
    // plays no part: the search for the word alone decides. "Indexing enabled." gives true, and
    // "Indexing disabled." gives false because "disabled" does not contain "enabled".
    std::string report = platform::Text::isValidUtf8(result.output) ? result.output : std::string();
    std::erase(report, '\n');
    return report.find("enabled") != std::string::npos;
}

} // namespace

void SpotlightController::createSpotlightV100Directories(const ScriptRunner& runScript) {
    // From 10.14 on nothing is done. Below that, an existing folder also ends the call, so the
    // script with administrator privileges runs only when the folder is missing.
    if (platform::ProcessInfo::operatingSystemVersion().atLeast(10, 14)) {
        return;
    }
    const std::string folder = platform::SystemPaths::resolve(kSpotlightStoreFolder);
    if (platform::FileManager::isDirectory(folder)) {
        return;
    }
    const std::string command = "/bin/mkdir -p " + platform::ShellQuote::quote(folder);
    const ScriptOutcome outcome = runScript("do shell script \"" +
                                            platform::AppleScript::escapeForAppleScriptString(command) +
                                            "\" with administrator privileges\n");
    if (!outcome.made) {
        return;
    }
    // Success is judged by the folder's presence, not by the script's result. A missing folder and
    // a script error are logged independently, so one failure can leave both kinds of lines.
    if (!platform::FileManager::isDirectory(folder)) {
        log(std::string("error creating ") + kSpotlightStoreFolder);
    }
    if (outcome.error) {
        for (const auto& line : AppleScriptErrorLog::lines(*outcome.error)) {
            log(line);
        }
    }
}

void SpotlightController::enableSpotlightIndexingForShare(const std::string& shareName,
                                                          const ScriptRunner& runScript) {
    if (!namesAShare(shareName)) {
        return;
    }
    const std::string mountPoint = kVolumesPrefix + shareName;
    log("attempting indexing on smb share without admin privileges" + mountPoint);
    // This variant only sends "-i on": it keeps the existing index, does not query the status, and
    // neither logs nor returns a failure.
    const ScriptOutcome outcome = runScript(mdutilScript("-i on", shareName));
    if (outcome.made && !outcome.error) {
        log("success indexing smb share without admin privileges" + mountPoint);
    }
}

bool SpotlightController::enableSpotlightIndexingForShareWithAdmin(const std::string& shareName,
                                                                   const ScriptRunner& runScript) {
    // Runs the same scripts as enableSpotlightIndexingExplained, also without administrator
    // privileges; it adds the alert and drops the reason.
    return enable(shareName, runScript, true).enabled;
}

SpotlightController::Enabling SpotlightController::enableSpotlightIndexingExplained(const std::string& shareName,
                                                                                    const ScriptRunner& runScript) {
    return enable(shareName, runScript, false);
}

SpotlightController::Enabling SpotlightController::enable(const std::string& shareName, const ScriptRunner& runScript,
                                                          bool alert) {
    if (!namesAShare(shareName)) {
        return {false, "The share's name cannot be indexed."};
    }
    const std::string mountPoint = kVolumesPrefix + shareName;
    log("attempting indexing on smb share " + mountPoint);

    // The first failure ends the loop, so a failed "-E" leaves "-i on" unsent. When only "-i on"
    // fails, the erase has already been requested.
    for (const char* options : {"-E", "-i on"}) {
        const ScriptOutcome outcome = runScript(mdutilScript(options, shareName));
        if (!outcome.made) {
            return {false, "mdutil could not be run."};
        }
        if (outcome.error) {
            // Both branches log the same two lines and differ in the alert. An error without a
            // number is logged by neither, but still ends in a failure with a reason below.
            if (alert) {
                handleEnableError(*outcome.error, mountPoint);
            } else if (outcome.error->number && *outcome.error->number != platform::AppleScript::kUserCancelled) {
                log("ERROR indexing smb share " + mountPoint);
                log("ERROR apple script error message: " + outcome.error->message.value_or("") +
                    " error number: " + std::to_string(*outcome.error->number));
            }
            if (outcome.error->number && *outcome.error->number == platform::AppleScript::kUserCancelled) {
                return {false, "The request was cancelled."};
            }
            std::string reason = outcome.error->message.value_or("");
            // Trailing line ends and spaces are cut so that the reason fits into a sentence or
            // dialog: "Failed. \n" becomes "Failed.". A message of nothing else becomes empty and
            // gets the general text.
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) {
                reason.pop_back();
            }
            return {false, reason.empty() ? "mdutil reported an error." : reason};
        }
    }
    // Scripts that ran without an error are not taken as proof; the share counts as enabled only
    // when mdutil's status says so.
    if (!statusReportsEnabled(shareName)) {
        return {false, "mdutil does not report indexing as enabled for " + mountPoint + "."};
    }
    return {true, {}};
}

bool SpotlightController::disableSpotlightIndexingForShare(const std::string& shareName,
                                                           const ScriptRunner& runScript) {
    if (!namesAShare(shareName)) {
        return false;
    }
    const std::string mountPoint = kVolumesPrefix + shareName;
    log("attempting removal of indexing from smb share with admin privileges" + mountPoint);
    const ScriptOutcome outcome = runScript(mdutilScript("-i off", shareName));
    // The caller learns only that switching off failed; the error itself is neither logged nor
    // shown. Success here means the script ran without an error, with no status query after it.
    if (!outcome.made || outcome.error) {
        return false;
    }
    log("success removing indexing from smb share with admin privileges" + mountPoint);
    return true;
}

// A constant answer: no process is looked up.
bool SpotlightController::isSpotlightIndexProcessRunning() { return false; }

void SpotlightController::setAlertPresenter(std::shared_ptr<SpotlightAlertPresenter> presenter) {
    // An alert already being shown keeps its own reference to the former presenter; the new one,
    // or none, applies from the next alert.
    std::lock_guard lock(settings().mutex);
    settings().presenter = std::move(presenter);
}

} // namespace kivo
