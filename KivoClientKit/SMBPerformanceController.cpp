/*
 * Edits nsmb.conf as plain text: each operation reads the whole file, looks for the performance
 * line and writes the whole file back. The public operations take the file mutex and then work
 * through helpers ending in Locked, which expect it to be held. Calling a public operation from
 * inside another would deadlock, since the mutex is not recursive.
 */
#include "KivoClientKit/SMBPerformanceController.h"

#include <filesystem>
#include <vector>

#include "KivoClientKit/TextPieces.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/SystemPaths.h"

namespace kivo {
SMBPerformanceController::SMBPerformanceController() : SMBPerformanceController(Logger::shared().shared_from_this()) {}

SMBPerformanceController::SMBPerformanceController(std::shared_ptr<Logger> logger)
    : logger_(std::move(logger)),
      osVersion_(platform::ProcessInfo::operatingSystemVersion()),
      nsmbConfPath_(platform::SystemPaths::expandTilde(kNsmbConfPath)) {}

std::mutex& SMBPerformanceController::fileMutex() {
    // One mutex for the whole process, shared by all controllers, since they edit the same file.
    // Being local, it is made on first use.
    static std::mutex mutex;
    return mutex;
}

bool SMBPerformanceController::createFile(const std::string& path, const std::string& text) {
    std::error_code ec;
    // The error code is only there to keep this call from throwing; the result comes from writing
    // the file below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return platform::FileManager::createFile(path, text);
}

void SMBPerformanceController::log(const std::string& line) {
    logger_->addTextToLogFile(line);
}

std::string SMBPerformanceController::nsmbConfString(bool includeDefault, bool smbPerfEnabled) {
    std::string text;
    if (includeDefault) {
        text += "[default]\n";
    }
    text += "signing_required=no\nprotocol_vers_map=6\n";
    if (smbPerfEnabled) {
        text += std::string(kPerformanceLine) + "\n";
    }
    return text;
}

bool SMBPerformanceController::enableOrAppendSmbPerformanceEhancement() {
    const std::lock_guard lock(fileMutex());
    return enableLocked(true);
}

// A missing file is created with the line already in it, then checked by a second pass. That pass
// runs with mayRetry false, so a file that still does not exist ends in false and not in endless
// recursion.
bool SMBPerformanceController::enableLocked(bool mayRetry) {
    if (!platform::FileManager::exists(nsmbConfPath_)) {
        if (!mayRetry || !createFile(nsmbConfPath_, nsmbConfString(true, true))) {
            return false;
        }
        return enableLocked(false);
    }
    const auto text = platform::FileManager::readUtf8(nsmbConfPath_);
    if (!text) {
        return false;
    }
    const auto pieces = TextPieces::split(*text, '\n');
    const std::size_t count = pieces.size();
    const bool alreadyThere = text->find(kPerformanceLine) != std::string::npos;
    std::string rewritten;
    bool sawDefault = false;
    bool inserted = false;
    // Copies the non-empty lines and adds the performance line after the first protocol_vers_map
    // line that follows "[default]". For example, "[default]", "protocol_vers_map=6", "a=1"
    // matches at i = 1 of 3, and the line lands before "a=1". Blank lines are dropped on the way.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& piece = pieces[i];
        if (piece.empty()) {
            continue;
        }
        rewritten += piece + "\n";
        if (piece == "[default]") {
            sawDefault = true;
        }
        // alreadyThere keeps a second call from adding the line twice, and inserted does the same
        // within one pass.
        if (i >= 1 && i + 1 < count && sawDefault && !inserted && !alreadyThere &&
            piece.find("protocol_vers_map") != std::string::npos) {
            rewritten += std::string(kPerformanceLine) + "\n\n";
            inserted = true;
        }
    }
    if (const auto error = platform::FileManager::writeInPlace(nsmbConfPath_, rewritten)) {
        log("ERROR updating nsmb.conf file " + *error);
        return false;
    }
    log("SUCCESS updating nsmb.conf file with kivo modifications");
    // A file without a place for the line (no [default] section) is rewritten but not enabled.
    return rewritten.find(kPerformanceLine) != std::string::npos;
}

bool SMBPerformanceController::deleteSmbPerformanceSettings() {
    const std::lock_guard lock(fileMutex());
    if (!platform::FileManager::exists(nsmbConfPath_)) {
        return false;
    }
    auto text = platform::FileManager::readUtf8(nsmbConfPath_);
    if (!text) {
        return false;
    }
    const std::string line = kPerformanceLine;
    // The search resumes at the same position because erasing moves the following text there. Only
    // the setting's own characters go, so its line feed stays. A file without the setting is
    // written back and still counts as success.
    for (auto pos = text->find(line); pos != std::string::npos; pos = text->find(line, pos)) {
        text->erase(pos, line.size());
    }
    if (!createFile(nsmbConfPath_, *text)) {
        log("ERROR saving the smb peformance settings file either");
        return false;
    }
    return true;
}

bool SMBPerformanceController::appendSmbPerformanceSettings() {
    const std::lock_guard lock(fileMutex());
    // False from this call means the line was not found, which includes a missing or unreadable
    // file, so the read below needs its own check.
    if (statusLocked()) {
        return false;
    }
    const auto text = platform::FileManager::readUtf8(nsmbConfPath_);
    if (!text) {
        return false;
    }
    // The section header is added only when the file has none, so that the section is not opened
    // twice.
    const bool hasDefault = text->find("[default]\n") != std::string::npos;
    if (!createFile(nsmbConfPath_, *text + nsmbConfString(!hasDefault, true))) {
        log("ERROR cannot append smb performance enhancement");
        return false;
    }
    log("SUCCESS appened smb performance settings");
    return true;
}

bool SMBPerformanceController::smbPerformanceEhancementEnabledStatus() {
    const std::lock_guard lock(fileMutex());
    return statusLocked();
}

bool SMBPerformanceController::statusLocked() {
    if (!platform::FileManager::exists(nsmbConfPath_)) {
        return false;
    }
    const auto text = platform::FileManager::readUtf8(nsmbConfPath_);
    return text && text->find(kPerformanceLine) != std::string::npos;
}

} // namespace kivo
