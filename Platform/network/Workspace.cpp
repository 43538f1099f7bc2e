/*
 * Carries out desktop requests through GIO, D-Bus and detached processes, and reports failure as
 * false or an empty result. openFile sends the network pane to the first usable settings command
 * and other paths, as file URIs, to openURL. The volume calls pass straight to the VolumeMonitor
 * held in volumes_, which in turn calls volumeName here to label each mount. parseRoot supplies
 * the share path behind that label.
 */
#include "Platform/network/Workspace.h"

#include "Platform/network/VolumeMonitor.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/Process.h"
#include "Platform/runtime/SystemPaths.h"
#include "Platform/runtime/Text.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>

#include <unistd.h>

namespace platform {

Workspace& Workspace::shared() {
    static Workspace workspace;
    return workspace;
}

Workspace::Workspace() : volumes_(std::make_shared<VolumeMonitor>()) {}

std::vector<RunningApplication> Workspace::runningApplications() const {
    std::vector<RunningApplication> result;
    GError* error = nullptr;
    // Without a session bus the list is simply empty.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return result;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                                  nullptr, &error);
    if (reply != nullptr) {
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const gchar* name = nullptr;
        // "&s" borrows each string from the reply, so nothing is freed per name and the reply must
        // outlive the loop.
        while (g_variant_iter_loop(names, "&s", &name)) {
            // Unique connection names such as ":1.42" and the bus itself are left out; what
            // remains are well-known names.
            if (name[0] != ':' && g_strcmp0(name, "org.freedesktop.DBus") != 0) {
                result.push_back(RunningApplication{name});
            }
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return result;
}

bool Workspace::launchApplication(const std::string& bundlePath) const {
    const auto info = FileManager::readUtf8(bundlePath + "/Contents/Info.json");
    if (!info) {
        return false;
    }
    // With exceptions turned off, malformed text yields a discarded value, which is not an object,
    // so the next check covers both bad syntax and a wrong top-level type.
    const auto json = nlohmann::json::parse(*info, nullptr, false);
    if (!json.is_object()) {
        return false;
    }
    const auto it = json.find("CFBundleExecutable");
    if (it == json.end() || !it->is_string()) {
        return false;
    }
    const std::string name = it->get<std::string>();
    // The name must be a single path component, so that the program stays inside Contents/MacOS;
    // "../tool" is refused.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return false;
    }
    const std::string program = bundlePath + "/Contents/MacOS/" + name;
    if (access(program.c_str(), X_OK) != 0) {
        return false;
    }
    return Process::launchDetached(program, {});
}

bool Workspace::openURL(const std::string& url) const {
    GError* error = nullptr;
    const gboolean opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    g_clear_error(&error);
    return opened != FALSE;
}

// A non-empty variable replaces the built-in commands entirely. It is split at whitespace with no
// quoting, so "/opt/tool --page net" gives three words, and a value of blanks gives one empty
// command, which is why the callers test for empty().
std::vector<std::vector<std::string>> Workspace::networkSettingsCandidates() {
    if (const char* setting = std::getenv("VESSAMONT_NETWORK_SETTINGS"); setting != nullptr && *setting != '\0') {
        std::istringstream words(setting);
        std::vector<std::string> command;
        for (std::string word; words >> word;) {
            command.push_back(word);
        }
        return {command};
    }
    return {{"/usr/bin/gnome-control-center", "network"}, {"/usr/bin/nm-connection-editor"}};
}

std::vector<std::string> Workspace::networkSettingsPrograms() {
    std::vector<std::string> programs;
    for (const auto& command : networkSettingsCandidates()) {
        if (!command.empty()) {
            programs.push_back(command.front());
        }
    }
    return programs;
}

// Picks the first candidate that is installed and executable. The path must be absolute, because
// access() would otherwise look in the working directory; an empty result means none qualifies.
std::vector<std::string> Workspace::networkSettingsCommand() {
    for (const auto& command : networkSettingsCandidates()) {
        if (!command.empty() && command.front().starts_with("/") && access(command.front().c_str(), X_OK) == 0) {
            return command;
        }
    }
    return {};
}

bool Workspace::openFile(const std::string& path) const {
    // Compared before the path is resolved, since the pane stands for a command and need not exist
    // as a file.
    if (path == kNetworkPreferencePane) {
        const auto command = networkSettingsCommand();
        if (command.empty()) {
            return false;
        }
        return Process::launchDetached(command.front(), {command.begin() + 1, command.end()});
    }
    const std::string resolved = SystemPaths::resolve(path);
    if (!FileManager::exists(resolved)) {
        return false;
    }
    // Escapes characters that a URI cannot hold; null comes back for a path that is not absolute.
    gchar* uri = g_filename_to_uri(resolved.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return false;
    }
    const bool opened = openURL(uri);
    g_free(uri);
    return opened;
}

// ---------------------------------------------------------------- volumes

std::shared_ptr<NotificationCenter> Workspace::notificationCenter() const { return volumes_->notificationCenter(); }

void Workspace::startVolumeMonitoring() const { volumes_->start(); }

std::vector<MountedVolume> Workspace::mountedVolumes() const { return volumes_->volumes(); }

bool Workspace::unmount(const MountedVolume& volume) const { return volumes_->unmount(volume); }

std::optional<VolumeRoot> Workspace::parseRoot(const std::string& uri) {
    // The path stays encoded until it has been split; decoding first would turn an escaped slash
    // inside a share name into a separator.
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED_PATH, nullptr);
    if (parsed == nullptr) {
        return std::nullopt;
    }
    VolumeRoot root;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    root.scheme = Text::lowercased(scheme ? scheme : "");
    root.host = Text::lowercased(host ? host : "");
    // Copied because the parsed URI, which owns the string, is released next.
    const std::string path = g_uri_get_path(parsed);
    g_uri_unref(parsed);
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        // Leading, trailing and doubled slashes produce empty pieces, which are skipped.
        if (end > start) {
            char* segment = g_uri_unescape_segment(path.c_str() + start, path.c_str() + end, nullptr);
            if (segment == nullptr) {
                return std::nullopt; // an escaped NUL
            }
            root.segments.emplace_back(segment);
            g_free(segment);
        }
        start = end + 1;
    }
    return root;
}

// Valid UTF-8 gets full case folding, so "Straße" and "STRASSE" both become "strasse"; other bytes
// get ASCII lowering, which leaves non-ASCII bytes unchanged. Lengths are passed because a
// string_view need not end in NUL.
std::string Workspace::foldedShareName(std::string_view name) {
    gchar* folded = g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)
                        ? g_utf8_casefold(name.data(), static_cast<gssize>(name.size()))
                        : g_ascii_strdown(name.data(), static_cast<gssize>(name.size()));
    std::string result = folded ? folded : "";
    g_free(folded);
    return result;
}

std::string Workspace::volumeName(const std::string& rootUri, bool isLocal, const std::string& localName) {
    if (isLocal) {
        return localName;
    }
    const auto root = parseRoot(rootUri);
    if (!root || root->segments.empty()) {
        return localName;
    }
    return root->segments.back();
}

} // namespace platform
