#pragma once
// Finds, at each privileged run, what runs the administrator lines of a script:
// - VESSAMONT_ADMIN_COMMAND set: that program, always. An absolute path is taken as it stands; a bare
//   name is searched only in /usr/bin, /bin, /usr/sbin and /sbin, never on PATH, so a program placed
//   earlier on PATH never receives the lines. Anything else names no program.
// - unset, process running as root: nobody to ask; the lines run directly under /bin/sh.
// - unset otherwise: /usr/bin/pkexec.
// The program used is written to standard output once per process.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ElevationCommand {
public:
    static constexpr const char* kSetting = "VESSAMONT_ADMIN_COMMAND";
    static constexpr std::string_view kDefaultProgram = "/usr/bin/pkexec";
    static constexpr std::array<std::string_view, 4> kSearchFolders = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
    // The administrator runner installed beside the bundle, which the application's polkit action names.
    static constexpr std::string_view kRunnerName = "vessamont-connect-admin";

    // From the environment and the process's effective user.
    static ElevationCommand current();
    // The rule itself. An empty setting counts as unset.
    static ElevationCommand resolve(const std::optional<std::string>& setting, bool runningAsRoot);

    // Root without a setting: the lines run in the process's own /bin/sh.
    bool direct() const { return direct_; }
    // The program that elevates: absolute; none when direct or when the setting names no program.
    const std::optional<std::string>& program() const { return program_; }
    // What the setting (or the default) named, for the "command not found" error.
    const std::string& name() const { return name_; }
    // True when the system's own elevation is in use (the setting is unset): the targets of a
    // privileged write must then be checked, since only the environment chose them.
    bool systemElevation() const { return systemElevation_; }

    // The installed runner to hand to the system's elevation instead of /bin/sh: only with the
    // system's own elevation (pkexec), and only when the bundle was installed with one.
    std::optional<std::string> installedRunner() const;
    // The runner beside the bundle folder (by canonical path): an executable regular file owned by
    // root that nobody else may change, in a folder of root's that nobody else may change; none
    // otherwise (a build folder, or a per-user install, which polkit's actions do not cover).
    static std::optional<std::string> runnerBeside(const std::string& bundlePath);

    // Writes "Administrator lines run through <program>" (or "... directly as root") to standard
    // output, the first time anything is run in this process.
    void announce() const;

private:
    bool direct_ = false;
    bool systemElevation_ = false;
    std::optional<std::string> program_;
    std::string name_;
};

} // namespace platform
