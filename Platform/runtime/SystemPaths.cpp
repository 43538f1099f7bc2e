/*
 * Maps absolute system paths into a configurable root and back, and finds the user's home and
 * configuration folders. resolve puts the root in front and stripRoot takes it off again, while
 * the home and configuration paths are returned without it. Nothing is cached, so a changed
 * variable takes effect at the next call.
 */
#include "Platform/runtime/SystemPaths.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

// The environment is read at each call: it is cheap, and tests change it.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string passwordDatabaseHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives a zero result and a null `found`, so both are tested. The
    // entry's strings lie in `buffer`; the return copies the folder before that goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

} // namespace

std::string SystemPaths::systemRoot() {
    std::string root = environmentValue("VESSAMONT_SYSROOT");
    // "/mnt/sys//" becomes "/mnt/sys"; "/" becomes empty, which the return turns back into "/".
    while (!root.empty() && root.back() == '/') {
        root.pop_back();
    }
    return root.empty() ? "/" : root;
}

bool SystemPaths::usesRealRoot() { return systemRoot() == "/"; }

std::string SystemPaths::resolve(std::string_view absolutePath) {
    const std::string root = systemRoot();
    if (root == "/" || absolutePath.empty() || absolutePath.front() != '/') {
        return std::string(absolutePath);
    }
    return root + std::string(absolutePath);
}

std::string SystemPaths::stripRoot(std::string_view resolvedPath) {
    const std::string root = systemRoot();
    if (root == "/" || !resolvedPath.starts_with(root)) {
        return std::string(resolvedPath);
    }
    // With the root "/mnt/sys", "/mnt/sys/etc" leaves "/etc", and the root itself leaves nothing,
    // which stands for "/".
    const std::string_view rest = resolvedPath.substr(root.size());
    if (rest.empty()) {
        return "/";
    }
    if (rest.front() != '/') {
        return std::string(resolvedPath); // "/rootx/..." is not inside "/root"
    }
    return std::string(rest);
}

std::string SystemPaths::homeDirectory() {
    // A relative HOME would put relative paths into root's shell lines: it counts as none.
    std::string home = environmentValue("HOME");
    return home.empty() || home.front() != '/' ? passwordDatabaseHome() : home;
}

std::string SystemPaths::expandTilde(std::string_view path) {
    if (path == "~") {
        return homeDirectory();
    }
    if (path.starts_with("~/")) {
        std::string home = homeDirectory();
        // Avoids a doubled slash: for "~/x", the home "/home/u/" gives "/home/u/x" and the home
        // "/" gives "/x".
        if (home.size() > 1 && home.back() == '/') {
            home.pop_back();
        } else if (home == "/") {
            home.clear();
        }
        return home + std::string(path.substr(1));
    }
    return std::string(path);
}

std::string SystemPaths::configHome() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
    const std::string xdg = environmentValue("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') {
        return xdg;
    }
    return expandTilde("~/.config");
}

} // namespace platform
