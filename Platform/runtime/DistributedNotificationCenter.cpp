/*
 * Broadcasts a name and an object string as one signal on the user's session bus and reports
 * whether it went out.
 */
#include "Platform/runtime/DistributedNotificationCenter.h"

#include <gio/gio.h>

namespace platform {

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    // Never destroyed: the launch queue may still post while the process exits.
    static auto* const center = new DistributedNotificationCenter();
    return *center;
}

bool DistributedNotificationCenter::post(const std::string& name, const std::string& object) {
    GError* error = nullptr;
    // Returns a reference to a shared connection, which each path below gives back.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // D-Bus strings must be valid UTF-8, so other text is refused before the message is built.
    if (!g_utf8_validate(name.c_str(), -1, nullptr) || !g_utf8_validate(object.c_str(), -1, nullptr)) {
        g_object_unref(bus);
        return false;
    }
    bool sent = g_dbus_connection_emit_signal(bus, nullptr, kObjectPath, kInterface, kMember,
                                              g_variant_new("(ss)", name.c_str(), object.c_str()),
                                              &error) != FALSE;
    if (sent) {
        // Emitting only queues the message; flushing lets a program exit right afterwards without
        // losing it.
        sent = g_dbus_connection_flush_sync(bus, nullptr, &error) != FALSE;
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return sent;
}

} // namespace platform
