/*
 * Reads the names owned on the session bus as the list of running applications, and starts a
 * bundle's program once its Info.json has been checked. Failures are not explained to the caller:
 * they come back as an empty list or false.
 */
#include "Platform/Workspace.h"

#include "Platform/FileManager.h"
#include "Platform/Process.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace platform {

Workspace& Workspace::shared() {
    static Workspace workspace;
    return workspace;
}

std::vector<RunningApplication> Workspace::runningApplications() const {
    std::vector<RunningApplication> result;
    GError* error = nullptr;
    // This connection is shared within the process, so the unref at the end gives back one
    // reference and does not close it.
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
        // "&s" borrows each string from the reply, so no name is freed here and the reply must
        // outlive the loop.
        while (g_variant_iter_loop(names, "&s", &name)) {
            // Unique names such as ":1.42" are given to every connection and name no application;
            // the bus lists itself too.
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
    // With exceptions turned off, malformed text gives a discarded value, which fails the
    // is_object() test below.
    const auto json = nlohmann::json::parse(*info, nullptr, false);
    if (!json.is_object()) {
        return false;
    }
    const auto it = json.find("CFBundleExecutable");
    if (it == json.end() || !it->is_string()) {
        return false;
    }
    const std::string name = it->get<std::string>();
    // The name must be one plain path component. "../x" would leave the MacOS folder, and "." is a
    // folder, which can pass the X_OK test.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return false;
    }
    const std::string program = bundlePath + "/Contents/MacOS/" + name;
    if (access(program.c_str(), X_OK) != 0) {
        return false;
    }
    return Process::launchDetached(program, {});
}

} // namespace platform
