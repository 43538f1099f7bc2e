/*
 * Asks the bus daemon in a blocking call whether a name has an owner, and turns a failed call into
 * "no owner".
 */
#include "Platform/desktop/BusNames.h"

#include <gio/gio.h>

namespace platform {

bool BusNames::hasOwner(GDBusConnection* bus, const std::string& name) {
    // The call takes over the floating argument tuple; without an error pointer, a null reply is
    // the only sign of failure.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply == nullptr) {
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

} // namespace platform
