/*
 * Keeps the table of fuzz targets and the private folders their runs work in. Whichever of
 * ensurePrivateRoot(), sysroot() and home() is called first settles the folders, and later calls
 * reuse them. The file helpers then fill that tree, and promise() ends the process when a target's
 * check fails.
 */
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fuzzing {

namespace {

struct PrivateRoot {
    std::string sysroot;
    std::string home;
};

PrivateRoot makeRoot() {
    const char* existing = std::getenv("VESSAMONT_SYSROOT");
    const char* existingHome = std::getenv("HOME");
    // Both variables must be set and the root must not be exactly "/"; otherwise a new tree is
    // made and the variables are replaced.
    if (existing && std::string(existing) != "/" && existingHome) {
        return {existing, existingHome};
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "vessamont-fuzz-XXXXXX").string();
    // mkdtemp writes the folder's real name over the six X's in place, so pattern is the actual
    // path from here on.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make the fuzz root");
    }
    PrivateRoot root{pattern + "/root", pattern + "/home"};
    std::filesystem::create_directories(root.sysroot + "/etc");
    std::filesystem::create_directories(root.home);
    std::filesystem::create_directories(pattern + "/config");
    // Before any thread starts: targets run single-threaded until their first engine is made.
    setenv("VESSAMONT_SYSROOT", root.sysroot.c_str(), 1);
    setenv("HOME", root.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    // No outside host is ever reached from a fuzz run.
    setenv("VESSAMONT_UPDATE_HOST", "127.0.0.1:9", 1);
    return root;
}

const PrivateRoot& root() {
    static const PrivateRoot instance = makeRoot();
    return instance;
}

} // namespace

// The map is made on first use because registrations run in the static initialisers of other
// source files, whose order is not fixed.
std::map<std::string, TargetFunction>& targets() {
    static std::map<std::string, TargetFunction> all;
    return all;
}

// A name registered twice keeps its first function, and the result is still true; it exists to
// initialise the macro's static flag.
bool registerTarget(const std::string& name, TargetFunction function) {
    targets().emplace(name, std::move(function));
    return true;
}

void ensurePrivateRoot() { (void)root(); }
const std::string& sysroot() { return root().sysroot; }
const std::string& home() { return root().home; }

void writeFile(const std::string& path, std::string_view text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void promise(bool holds, std::string_view what) {
    if (!holds) {
        // The text is a view that need not end in a null byte, so its length is passed along.
        std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(what.size()), what.data());
        std::abort();
    }
}

void installPrintingTool(const std::string& systemPath, const std::string& outputPath) {
    const std::string path = sysroot() + systemPath;
    writeFile(path, "#!/bin/sh\nexec /bin/cat '" + outputPath + "'\n");
    // Replaces the whole mode with 0750: all rights for the owner, read and execute for the group.
    // Without the execute bits the script could not be started.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

} // namespace fuzzing
