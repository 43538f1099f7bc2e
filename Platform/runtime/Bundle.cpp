/*
 * Works out where the running program lives and which values describe it. The constructor
 * recognises the bundle layout by the folder names in the executable's path and loads the text
 * values of Contents/Info.json into a map; later lookups read that copy, not the file. An empty
 * map lets the values compiled into the program answer instead. Folders are found by cutting the
 * stored path at its slashes, and without a bundle they fall back to the executable's own folder.
 */
#include "Platform/runtime/Bundle.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/runtime/FileManager.h"

namespace platform {
namespace {

// An unreadable link gives an empty path, which folderOf() turns into ".", the current folder.
std::string ownExecutable() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "<x>.app/Contents/MacOS/<exe>" -> "<x>.app/Contents"; empty when not laid out as a bundle.
std::string contentsFolder(const std::string& executablePath) {
    const std::string macos = folderOf(executablePath);
    // For "/opt/A.app/Contents/MacOS/tool" the first cut leaves "/opt/A.app/Contents/MacOS", which
    // matches, and the second returns "/opt/A.app/Contents".
    if (!macos.ends_with("/Contents/MacOS")) {
        return {};
    }
    return folderOf(macos);
}

// The build's values, for programs that do not live in a bundle (the test executables).
std::optional<std::string> builtInValue(const std::string& key) {
    if (key == "CFBundleShortVersionString") {
        return VESSAMONT_SHORT_VERSION;
    }
    if (key == "CFBundleVersion") {
        return VESSAMONT_BUILD;
    }
    if (key == "CFBundleIdentifier") {
        return VESSAMONT_BUNDLE_ID;
    }
    if (key == "CFBundleName") {
        return "Vessamont Connect";
    }
    if (key == "LauncherBundleIdentifier") {
        return BOOTLING_BUNDLE_ID;
    }
    return std::nullopt;
}

} // namespace

const Bundle& Bundle::main() {
    static const Bundle bundle(ownExecutable());
    return bundle;
}

Bundle::Bundle(std::string executablePath) : executablePath_(std::move(executablePath)) {
    const std::string contents = contentsFolder(executablePath_);
    if (!contents.empty()) {
        info_ = infoFile(folderOf(contents));
    }
}

std::map<std::string, std::string> Bundle::infoFile(const std::string& bundlePath) {
    std::map<std::string, std::string> values;
    const auto text = FileManager::readUtf8(bundlePath + "/Contents/Info.json");
    if (!text) {
        return values;
    }
    // With exceptions switched off, malformed text yields a discarded value, which fails the
    // object test below.
    const auto info = nlohmann::json::parse(*text, nullptr, false);
    if (!info.is_object()) {
        return values;
    }
    for (const auto& [key, value] : info.items()) {
        // Numbers, booleans and nested values are dropped, so infoValue() reports their keys as
        // absent.
        if (value.is_string()) {
            values[key] = value.get<std::string>();
        }
    }
    return values;
}

std::optional<std::string> Bundle::infoValue(const std::string& key) const {
    if (const auto it = info_.find(key); it != info_.end()) {
        return it->second;
    }
    // A bundle with its own info file answers from it alone.
    return info_.empty() ? builtInValue(key) : std::nullopt;
}

std::string Bundle::shortVersion() const { return infoValue("CFBundleShortVersionString").value_or(""); }

std::string Bundle::build() const { return infoValue("CFBundleVersion").value_or(""); }

std::string Bundle::bundleIdentifier() const { return infoValue("CFBundleIdentifier").value_or(""); }

std::string Bundle::launcherBundleIdentifier() const {
    // Falls back to the built-in identifier even when an info file exists but lacks the key.
    return infoValue("LauncherBundleIdentifier").value_or(BOOTLING_BUNDLE_ID);
}

std::string Bundle::resourcePath() const {
    // Read anew at each call; a variable set to nothing counts as unset.
    if (const char* resources = std::getenv("VESSAMONT_RESOURCES"); resources && *resources) {
        return resources;
    }
    const std::string contents = contentsFolder(executablePath_);
    return contents.empty() ? folderOf(executablePath_) : contents + "/Resources";
}

std::string Bundle::executablePath() const { return executablePath_; }

std::string Bundle::bundlePath() const {
    const std::string contents = contentsFolder(executablePath_);
    return contents.empty() ? folderOf(executablePath_) : folderOf(contents);
}

std::string Bundle::iconName() const { return iconName(resourcePath(), bundleIdentifier()); }

std::string Bundle::iconName(const std::string& resourceFolder, const std::string& identifier) {
    // The identifier becomes a file name below, where a slash would lead into another folder.
    if (identifier.empty() || identifier.front() == '.' || identifier.find('/') != std::string::npos) {
        return {};
    }
    const std::string file = resourceFolder + "/icons/hicolor/scalable/apps/" + identifier + ".svg";
    return FileManager::exists(file) ? file : identifier;
}

} // namespace platform
