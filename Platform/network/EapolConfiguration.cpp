/*
 * Asks NetworkManager, over a system-bus connection of its own, for the profile active on an
 * interface and renders that profile's 802-1x setting as one line of text. The lookup is a chain:
 * interface name to device path, device to active connection, active connection to profile,
 * profile to settings. The first step that yields nothing ends the chain with no answer. The last
 * reply goes to a static formatter that needs no bus, so it can also be fed a settings variant
 * directly. GLib errors are cleared where they occur, so callers see a missing value and not its
 * cause.
 */
#include "Platform/network/EapolConfiguration.h"

#include <memory>
#include <string_view>

#include <gio/gio.h>
#include <NetworkManager.h>

#include "Platform/runtime/PrintableText.h"

namespace platform {
namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
// The limit holds for one call. A full lookup makes four in a row, so it can block for about 4
// seconds at worst.
constexpr int kCallTimeoutMs = 1000; // the caller may be the main thread

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// One call to NetworkManager; none when it is not there or answers with an error.
Variant call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
             GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    // The call takes over the floating reference of the parameters, so callers pass a fresh
    // g_variant_new and never unref it. A reply of another type than replyType counts as an error
    // and gives null, which lets callers unpack a non-null reply without checking its type.
    GVariant* reply = g_dbus_connection_call_sync(bus, kService, path, interface, method, parameters,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kCallTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return Variant(reply);
}

// An object path held by a property; none for "/" (no such object).
std::optional<std::string> objectProperty(GDBusConnection* bus, const std::string& path, const char* interface,
                                          const char* property) {
    auto reply = call(bus, path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", interface, property), "(v)");
    if (!reply) {
        return std::nullopt;
    }
    GVariant* boxed = nullptr;
    // Unpacking "v" hands out a new reference to the inner value, so it gets an owner of its own
    // beside the reply.
    g_variant_get(reply.get(), "(v)", &boxed);
    Variant value(boxed);
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
        return std::nullopt;
    }
    std::string object = g_variant_get_string(value.get(), nullptr);
    if (object.empty() || object == "/") {
        return std::nullopt;
    }
    return object;
}

// Puts the text in double quotes with a backslash before each quote and backslash, so the end of a
// value stays recognisable: a"b becomes "a\"b".
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Picks the form by the value's type: strings quoted, string arrays as ("a", "b"), byte arrays as
// a path or a size, and the rest in GVariant's own text form.
std::string rendered(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        return quoted(g_variant_get_string(value, nullptr));
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        std::string out = "(";
        gsize count = 0;
        // Only the array is allocated here; the strings still belong to the value. That is why
        // g_free releases the array alone, and only after the loop has copied the items.
        const gchar** items = g_variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i) {
            out += (i == 0 ? "" : ", ") + quoted(items[i]);
        }
        g_free(items);
        return out + ")";
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
        // A certificate or key is a path ("file://…" and a NUL) or the data itself, of which only
        // the size is shown.
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
        const std::string_view data(bytes != nullptr ? bytes : "", size);
        if (data.starts_with("file://") && data.ends_with('\0')) {
            return quoted(data.substr(0, data.size() - 1));
        }
        return "<" + std::to_string(size) + " bytes>";
    }
    gchar* text = g_variant_print(value, FALSE);
    std::string out = text;
    g_free(text);
    return out;
}

} // namespace

// The type check comes first because the lookup below needs a dictionary. A setting that is
// present but has no showable property still gives "{}", not none.
std::optional<std::string> EapolConfiguration::describe(GVariant* connectionSettings) {
    if (connectionSettings == nullptr || !g_variant_is_of_type(connectionSettings, G_VARIANT_TYPE("a{sa{sv}}"))) {
        return std::nullopt;
    }
    Variant setting(g_variant_lookup_value(connectionSettings, NM_SETTING_802_1X_SETTING_NAME, G_VARIANT_TYPE("a{sv}")));
    if (!setting) {
        return std::nullopt;
    }
    // The setting's class tells which properties are secrets; the reference is kept for the process.
    static auto* const settingClass = static_cast<GObjectClass*>(g_type_class_ref(NM_TYPE_SETTING_802_1X));
    std::string text = "{";
    bool first = true;
    GVariantIter iter;
    g_variant_iter_init(&iter, setting.get());
    const gchar* key = nullptr;
    GVariant* raw = nullptr;
    // The key is borrowed from the setting, while each value arrives as a new reference. It is
    // wrapped at once so that the continue below releases it too.
    while (g_variant_iter_next(&iter, "{&sv}", &key, &raw)) {
        Variant value(raw);
        const GParamSpec* property = g_object_class_find_property(settingClass, key);
        // Tested before rendering, so the value of a skipped key is never turned into text.
        if (property == nullptr || (property->flags & NM_SETTING_PARAM_SECRET) != 0) {
            continue;
        }
        // The separator depends on what was written and not on the position, so skipped keys leave
        // no stray "; ". Two shown keys give {eap = ("peap"); identity = "bob"}.
        text += (first ? "" : "; ") + std::string(key) + " = " + rendered(value.get());
        first = false;
    }
    // Escaping runs once over the finished line, which covers keys as well as values and keeps the
    // result on one line.
    return PrintableText::escapeControlCharacters(text + "}");
}

EapolConfiguration::EapolConfiguration() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    g_clear_error(&error);
    if (address == nullptr) {
        return;
    }
    // The message-bus flag makes GLib register with the bus daemon while connecting, which is
    // needed before calls can be routed to a service. On failure the pointer stays null, and
    // copyDescription tests for that.
    bus_.reset(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    g_clear_error(&error);
    g_free(address);
}

// Closes explicitly before dropping the reference, so the connection ends even if another
// reference to it is still held. The unique_ptr does not call this for null.
void EapolConfiguration::BusRelease::operator()(GDBusConnection* bus) const {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

std::optional<std::string> EapolConfiguration::copyDescription(const std::string& interfaceName) const {
    if (!bus_) {
        return std::nullopt;
    }
    GDBusConnection* bus = bus_.get();
    auto device = call(bus, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                       "GetDeviceByIpIface", g_variant_new("(s)", interfaceName.c_str()), "(o)");
    if (!device) {
        return std::nullopt;
    }
    // The path points into the device reply, so that reply has to stay alive until the next call
    // has used it.
    const gchar* devicePath = nullptr;
    g_variant_get(device.get(), "(&o)", &devicePath);
    const auto active = objectProperty(bus, devicePath, "org.freedesktop.NetworkManager.Device", "ActiveConnection");
    if (!active) {
        return std::nullopt;
    }
    const auto profile = objectProperty(bus, *active, "org.freedesktop.NetworkManager.Connection.Active", "Connection");
    if (!profile) {
        return std::nullopt;
    }
    auto settings = call(bus, profile->c_str(), "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings",
                         nullptr, "(a{sa{sv}})");
    if (!settings) {
        return std::nullopt;
    }
    // The reply is a tuple with one member; describe expects the dictionary inside it. The child
    // is a new reference and needs its own owner.
    Variant inner(g_variant_get_child_value(settings.get(), 0));
    return describe(inner.get());
}

} // namespace platform
