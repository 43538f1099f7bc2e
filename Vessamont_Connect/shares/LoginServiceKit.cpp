/*
 * Finds, adds and removes autostart entries by comparing program paths in normalised form.
 * Finding, adding and removing each read the autostart folder anew, and no state is kept between
 * calls. A new entry's file name is derived from the path alone, so the same path leads to the
 * same file.
 */
#include "Vessamont_Connect/shares/LoginServiceKit.h"

#include "Platform/runtime/FileManager.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace vessamont {
namespace {

// The file URL of a path, as text that two spellings of the same path share.
std::string normalised(const std::string& path) {
    // Works on the text only: "/opt/x/../app" becomes "/opt/app", but symbolic links are not
    // followed.
    return std::filesystem::path(path).lexically_normal().string();
}

} // namespace

std::optional<platform::AutostartEntry> LoginServiceKit::findLoginItem(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    const std::string wanted = normalised(path);
    for (auto& entry : platform::LoginItems::entries()) {
        if (!entry.hidden && !entry.program.empty() && normalised(entry.program) == wanted) {
            return entry;
        }
    }
    return std::nullopt;
}

bool LoginServiceKit::isExistLoginItem(const std::string& path) { return findLoginItem(path).has_value(); }

std::string LoginServiceKit::entryFileFor(const std::string& path) {
    const std::string normal = normalised(path);
    std::string name;
    for (char c : std::filesystem::path(normal).filename().string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        // Different names can become equal here, as "a b" and "a_b" do; the digest of the
        // unchanged path tells their files apart.
        name += plain ? c : '_';
    }
    std::uint64_t digest = 1469598103934665603ULL; // FNV-1a
    for (unsigned char c : normal) {
        // The unsigned product wraps at 64 bits, which FNV-1a relies on.
        digest = (digest ^ c) * 1099511628211ULL;
    }
    // Sixteen hex digits and the terminating zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return platform::LoginItems::autostartDirectory() + "/" + name + "-" + hex + ".desktop";
}

bool LoginServiceKit::addLoginItem(const std::string& path) {
    if (isExistLoginItem(path)) {
        return false;
    }
    // Only an absolute path is accepted, judged on the text before normalisation.
    if (path.empty() || path.front() != '/') {
        return false;
    }
    const std::string program = normalised(path);
    return platform::LoginItems::writeEntry(entryFileFor(path),
                                            std::filesystem::path(program).filename().string(), program,
                                            false);
}

bool LoginServiceKit::removeLoginItem(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // One reading of the autostart folder both finds the items and removes them.
    const std::string wanted = normalised(path);
    bool found = false;
    bool removedAll = true;
    for (const auto& entry : platform::LoginItems::entries()) {
        if (!entry.hidden && !entry.program.empty() && normalised(entry.program) == wanted) {
            found = true;
            // The removal stands left of && so that it is still tried after an earlier one failed.
            removedAll = platform::FileManager::removeItem(entry.file).removed && removedAll;
        }
    }
    return found && removedAll;
}

} // namespace vessamont
