/*
 * Answers and changes folder indexing by reading and editing one string list in Tracker's
 * GSettings, and asks the miner over D-Bus to index a folder anew. The argument reader yields a
 * form and a path, and the form picks one function. Each of these first resolves the path to a
 * local folder, since list entries and D-Bus requests concern local folders, and then opens the
 * settings if Tracker's schema is installed. A change reads the whole list, edits the copy and
 * writes it back whole.
 */
#include "Platform/tools/MdutilTool.h"

#include <algorithm>
#include <string_view>

#include <gio/gio.h>

#include "Platform/network/Workspace.h"


namespace platform::tools {
namespace {

constexpr const char* kSchema = "org.freedesktop.Tracker3.Miner.Files";
constexpr const char* kFoldersKey = "index-recursive-directories";
constexpr std::string_view kVolumes = "/Volumes/";

// The local folder behind the path: a share's GVfs folder for "/Volumes/<name>", else the folder.
std::optional<std::string> localFolder(const std::string& path) {
    // A plain path must exist. realpath resolves symlinks and ".." here because the folder is
    // later compared with list entries as text.
    if (!path.starts_with(kVolumes)) {
        char* real = realpath(path.c_str(), nullptr);
        if (!real) {
            return std::nullopt;
        }
        std::string folder = real;
        free(real);
        return g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR) ? std::optional(folder) : std::nullopt;
    }
    // "/Volumes/Docs/" leaves "Docs". A longer path such as "/Volumes/Docs/sub" stays "Docs/sub"
    // and is compared whole with the volume names, so it does not resolve to a folder inside the
    // share.
    const std::string name = MdutilTool::withoutTrailingSlash(path.substr(kVolumes.size()));
    GVolumeMonitor* monitor = g_volume_monitor_get();
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    std::optional<std::string> folder;
    // The loop goes on past a matching mount that has no local path, and stops at the first one
    // that gives a folder.
    for (GList* item = mounts; item && !folder; item = item->next) {
        GMount* mount = G_MOUNT(item->data);
        GFile* root = g_mount_get_root(mount);
        char* uri = g_file_get_uri(root);
        char* mountName = g_mount_get_name(mount);
        // Named as the workspace names volumes: a network mount by its share, folded as GVfs folds
        // SMB names.
        const bool native = g_file_is_native(root) != FALSE;
        const std::string volume = Workspace::volumeName(uri ? uri : "", native, mountName ? mountName : "");
        // Folding is tried just for network mounts, so a native volume must match the name
        // exactly. A mount the workspace gives no name never matches, not even the empty name left
        // by "/Volumes/".
        if (!volume.empty() && (volume == name || (!native && volume == Workspace::foldedShareName(name)))) {
            if (char* local = g_file_get_path(root)) {
                folder = local;
                g_free(local);
            }
        }
        g_free(mountName);
        g_free(uri);
        g_object_unref(root);
    }
    // The monitor hands over the list together with a reference on each mount, so both are
    // released here.
    g_list_free_full(mounts, g_object_unref);
    g_object_unref(monitor);
    return folder;
}

// Looks the schema and its key up first because GLib aborts the process when settings are opened
// for a missing schema or a missing key is read. Returns null in those cases; otherwise the caller
// owns the object and must unref it.
GSettings* trackerSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
    if (!schema) {
        return nullptr;
    }
    const bool hasKey = g_settings_schema_has_key(schema, kFoldersKey);
    g_settings_schema_unref(schema);
    return hasKey ? g_settings_new(kSchema) : nullptr;
}

// Returns the entries as stored, "$HOME" forms included, so that writing the list back leaves
// entries nobody touched in their original form.
std::vector<std::string> indexedFolders(GSettings* settings) {
    std::vector<std::string> folders;
    gchar** list = g_settings_get_strv(settings, kFoldersKey);
    for (gchar** entry = list; entry && *entry; ++entry) {
        folders.emplace_back(*entry);
    }
    g_strfreev(list);
    return folders;
}

// The array borrows the strings of the given vector and needs the closing null pointer that GLib
// stops at. GSettings writes are asynchronous, so without the sync this short-lived process could
// end before the change is stored.
bool store(GSettings* settings, const std::vector<std::string>& folders) {
    std::vector<const char*> list;
    for (const auto& folder : folders) {
        list.push_back(folder.c_str());
    }
    list.push_back(nullptr);
    const bool written = g_settings_set_strv(settings, kFoldersKey, list.data());
    g_settings_sync();
    return written;
}

int notLocal(const ToolCall& call, const std::string& path) {
    call.err << "mdutil: " << path << ": not a local folder\n";
    return kExitFailure;
}

// Succeeds whatever it finds: a path without a local folder and a machine without the schema both
// read as "disabled."
int status(const ToolCall& call, const std::string& path) {
    const auto folder = localFolder(path);
    GSettings* settings = folder ? trackerSettings() : nullptr;
    const bool enabled = settings && MdutilTool::isIndexed(*folder, indexedFolders(settings));
    if (settings) {
        g_object_unref(settings);
    }
    call.out << path << ":\n\tIndexing " << (enabled ? "enabled." : "disabled.") << "\n";
    return kExitSuccess;
}

int switchIndexing(const ToolCall& call, const std::string& path, bool on) {
    const auto folder = localFolder(path);
    if (!folder) {
        return notLocal(call, path);
    }
    GSettings* settings = trackerSettings();
    if (!settings) {
        call.err << "mdutil: " << path << ": no indexing service (Tracker 3) on this machine\n";
        return kExitFailure;
    }
    auto folders = indexedFolders(settings);
    // Compares entries expanded and without a trailing slash, so for a home of "/home/user" the
    // entry "$HOME" counts as that folder. A parent's entry does not count as the folder's own
    // here, unlike in isIndexed.
    const auto listed = [&](const std::string& entry) {
        return MdutilTool::withoutTrailingSlash(MdutilTool::expanded(entry)) == *folder;
    };
    // Stays true when the list already is as wanted: nothing is written then and the command
    // succeeds.
    bool written = true;
    if (on && std::none_of(folders.begin(), folders.end(), listed)) {
        folders.push_back(*folder);
        written = store(settings, folders);
    } else if (!on && std::any_of(folders.begin(), folders.end(), listed)) {
        std::erase_if(folders, listed);
        written = store(settings, folders);
    }
    g_object_unref(settings);
    if (!written) {
        call.err << "mdutil: " << path << ": the indexing settings cannot be written\n";
        return kExitFailure;
    }
    call.out << path << ":\n\tIndexing " << (on ? "enabled." : "disabled.") << "\n";
    return kExitSuccess;
}

// Asks the miner (on the user's session bus) to index the folder again.
int reindex(const ToolCall& call, const std::string& path) {
    const auto folder = localFolder(path);
    if (!folder) {
        return notLocal(call, path);
    }
    // The settings are opened just to learn whether Tracker is installed; the request itself goes
    // over the bus.
    GSettings* settings = trackerSettings();
    if (!settings) {
        call.err << "mdutil: " << path << ": no indexing service (Tracker 3) on this machine\n";
        return kExitFailure;
    }
    g_object_unref(settings);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        call.err << "mdutil: " << path << ": " << (error ? error->message : "no session bus") << "\n";
        g_clear_error(&error);
        return kExitFailure;
    }
    char* uri = g_filename_to_uri(folder->c_str(), nullptr, nullptr);
    const char* noGraphs[] = {nullptr};
    const char* noFlags[] = {nullptr};
    // Blocks for at most 15 seconds. The floating argument tuple is consumed by the call, and the
    // two null-terminated arrays become empty string arrays in it.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Tracker3.Miner.Files.Control", "/org/freedesktop/Tracker3/Miner/Files/Index",
        "org.freedesktop.Tracker3.Miner.Files.Index", "IndexLocation",
        g_variant_new("(s^as^as)", uri ? uri : "", noGraphs, noFlags), nullptr, G_DBUS_CALL_FLAGS_NONE, 15000,
        nullptr, &error);
    g_free(uri);
    g_object_unref(bus);
    if (!reply) {
        call.err << "mdutil: " << path << ": " << (error ? error->message : "the indexer did not answer") << "\n";
        g_clear_error(&error);
        return kExitFailure;
    }
    g_variant_unref(reply);
    return kExitSuccess;
}

int usage(const ToolCall& call) {
    call.err << "Usage: mdutil -s path | mdutil path -s | mdutil -i on|off path | mdutil -E path\n";
    return kExitUsage;
}

} // namespace

// Compares by whole path parts: the slash added to the entry keeps "/data/doc" from covering
// "/data/docs". "/" needs its own test, because with the slash added it would become "//" and
// match nothing. An empty entry is skipped, since it would turn into "/" and cover every absolute
// path.
bool MdutilTool::isIndexed(const std::string& folder, const std::vector<std::string>& indexedFolders) {
    const std::string target = withoutTrailingSlash(folder);
    return std::any_of(indexedFolders.begin(), indexedFolders.end(), [&](const std::string& entry) {
        const std::string listed = withoutTrailingSlash(expanded(entry));
        if (listed.empty()) {
            return false;
        }
        return target == listed || listed == "/" || target.starts_with(listed + "/");
    });
}

// Tracker writes some folders as GLib's special names.
std::string MdutilTool::expanded(const std::string& entry) {
    if (entry == "$HOME") {
        return g_get_home_dir();
    }
    if (entry.starts_with("&")) {
        const std::string name = entry.substr(1);
        static const std::pair<const char*, GUserDirectory> kSpecial[] = {
            {"DESKTOP", G_USER_DIRECTORY_DESKTOP},   {"DOCUMENTS", G_USER_DIRECTORY_DOCUMENTS},
            {"DOWNLOAD", G_USER_DIRECTORY_DOWNLOAD}, {"MUSIC", G_USER_DIRECTORY_MUSIC},
            {"PICTURES", G_USER_DIRECTORY_PICTURES}, {"VIDEOS", G_USER_DIRECTORY_VIDEOS},
        };
        for (const auto& [special, directory] : kSpecial) {
            if (name == special) {
                const char* path = g_get_user_special_dir(directory);
                // A special folder the user has not set up gives an empty string, which isIndexed
                // skips. An unknown name after "&" leaves the loop and is returned unchanged.
                return path ? path : "";
            }
        }
    }
    return entry;
}

// Keeps the last character, so "/" and "///" both give "/", and an empty path stays empty.
std::string MdutilTool::withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Matches the exact number and place of the arguments: "-i on /data" gives indexOn with "/data".
// The path is not checked here, and whatever fits no form returns the default request, which is
// usage.
MdutilTool::Request MdutilTool::request(const std::vector<std::string>& a) {
    if (a.size() == 2 && a[0] == "-s") {
        return {Form::status, a[1]};
    }
    if (a.size() == 2 && a[1] == "-s") {
        return {Form::status, a[0]};
    }
    if (a.size() == 3 && a[0] == "-i" && (a[1] == "on" || a[1] == "off")) {
        return {a[1] == "on" ? Form::indexOn : Form::indexOff, a[2]};
    }
    if (a.size() == 2 && a[0] == "-E") {
        return {Form::reindex, a[1]};
    }
    return {};
}

int MdutilTool::run(const ToolCall& call) {
    const Request asked = request(call.arguments);
    switch (asked.form) {
    case Form::status: return status(call, asked.path);
    case Form::indexOn: return switchIndexing(call, asked.path, true);
    case Form::indexOff: return switchIndexing(call, asked.path, false);
    case Form::reindex: return reindex(call, asked.path);
    case Form::usage: break;
    }
    return usage(call);
}

} // namespace platform::tools
