/*
 * Decides which program, if any, elevates administrator commands. current() feeds the environment
 * and effective user into resolve(), which fills in the fields the other methods read;
 * installedRunner() can then add a checked runner from beside the bundle.
 */
#include "Platform/system/ElevationCommand.h"

#include "Platform/runtime/Bundle.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The regular-file test matters because folders also carry execute permission.
bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> searchSystemFolders(const std::string& name) {
    for (const auto folder : ElevationCommand::kSearchFolders) {
        std::string candidate = std::string(folder) + "/" + name;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Owned by root and writable by nobody else.
bool rootsAlone(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

// Symbolic links are resolved first, so the checks apply to the real folder. The folder is checked
// too, because whoever can write to it could replace the runner.
std::optional<std::string> ElevationCommand::runnerBeside(const std::string& bundlePath) {
    std::error_code error;
    const auto bundle = std::filesystem::canonical(bundlePath, error);
    if (error || !bundle.has_parent_path()) {
        return std::nullopt;
    }
    const std::string folder = bundle.parent_path().string();
    const std::string runner = (bundle.parent_path() / kRunnerName).string();
    if (!isExecutableFile(runner) || !rootsAlone(runner) || !rootsAlone(folder)) {
        return std::nullopt;
    }
    return runner;
}

// A value here implies that program() is set, which runElevated relies on.
std::optional<std::string> ElevationCommand::installedRunner() const {
    if (direct_ || !systemElevation_ || !program_) {
        return std::nullopt;
    }
    return runnerBeside(Bundle::main().bundlePath());
}

ElevationCommand ElevationCommand::current() {
    const char* setting = std::getenv(kSetting);
    return resolve(setting ? std::optional<std::string>(setting) : std::nullopt, ::geteuid() == 0);
}

// Example: "doas" is searched in the fixed folders, "/opt/x" is taken without checking that it
// exists, and "bin/x" leaves program_ empty while name_ keeps the text for the error.
ElevationCommand ElevationCommand::resolve(const std::optional<std::string>& setting, bool runningAsRoot) {
    ElevationCommand command;
    if (!setting || setting->empty()) {
        command.systemElevation_ = true;
        command.name_ = std::string(kDefaultProgram);
        if (runningAsRoot) {
            command.direct_ = true;
        } else {
            command.program_ = command.name_;
        }
        return command;
    }
    command.name_ = *setting;
    if (setting->front() == '/') {
        command.program_ = *setting;
    } else if (setting->find('/') == std::string::npos) {
        command.program_ = searchSystemFolders(*setting);
    }
    return command;
}

// The early return precedes the flag, so a setting without a program doesn't use up the one
// announcement.
void ElevationCommand::announce() const {
    if (!direct_ && !program_) {
        return; // nothing runs
    }
    static std::atomic<bool> announced{false};
    // exchange lets exactly one of several concurrent threads print.
    if (announced.exchange(true)) {
        return;
    }
    const std::string line = direct_ ? "Administrator lines run directly as root\n"
                                     : "Administrator lines run through " + *program_ + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace platform
