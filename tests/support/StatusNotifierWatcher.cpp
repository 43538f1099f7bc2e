/*
 * Acts as both sides of the tray protocol over one private bus connection. start() exports the
 * watcher object, takes its name and collects registrations in items_, while observe() stops after
 * connecting. The item queries all go through callSync(), which sends asynchronously and runs the
 * main loop until the answer is in. Menu reading and clicking build on stringProperty() to find
 * the menu's object path first.
 */
#include "support/StatusNotifierWatcher.h"

#include "Platform/desktop/BusNames.h"

#include "support/MainLoop.h"

#include <gio/gio.h>

#include <chrono>

namespace testsupport {
namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";
constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// Parsed once and kept for the life of the process; start() registers the first and only interface
// in it.
GDBusNodeInfo* nodeInfo() {
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    return info;
}

} // namespace

// Opens a connection separate from GLib's shared one, so the destructor can close it without
// cutting off other users of the session bus in this process.
std::unique_ptr<StatusNotifierWatcher> StatusNotifierWatcher::connect() {
    std::unique_ptr<StatusNotifierWatcher> watcher(new StatusNotifierWatcher());
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) {
        return nullptr;
    }
    // The message-bus flag makes GLib introduce itself to the daemon and get a unique name,
    // without which the bus would not route its calls.
    watcher->bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (watcher->bus_ == nullptr) {
        return nullptr;
    }
    return watcher;
}

std::unique_ptr<StatusNotifierWatcher> StatusNotifierWatcher::observe() { return connect(); }

std::vector<std::string> StatusNotifierWatcher::itemsOnTheBus() {
    std::vector<std::string> items;
    GVariant* reply = callSync(kName, kPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kName, "RegisteredStatusNotifierItems"), "(v)");
    if (reply == nullptr) {
        return items;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A watcher of another program may answer with a different type; the list then stays empty.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("as"))) {
        for (gsize i = 0; i < g_variant_n_children(value); ++i) {
            const gchar* entry = nullptr;
            g_variant_get_child(value, i, "&s", &entry);
            // Watchers list "service" or "service/path".
            const std::string text = entry;
            // ":1.42/StatusNotifierItem" becomes ":1.42"; without a slash, find() gives npos and
            // the whole text is kept.
            items.push_back(text.substr(0, text.find('/')));
        }
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return items;
}

bool StatusNotifierWatcher::watcherIsOnTheBus() { return platform::BusNames::hasOwner(bus_, kName); }

std::unique_ptr<StatusNotifierWatcher> StatusNotifierWatcher::start() {
    auto watcher = connect();
    if (!watcher) {
        return nullptr;
    }
    // The callbacks run from the main context and get the watcher as `data`, so they can change
    // items_ without a lock as long as everything stays on the main thread.
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
            auto* self = static_cast<StatusNotifierWatcher*>(data);
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // Registering a host falls past this branch: it is answered but not recorded.
            if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
                // A path alone names an object of the caller.
                const std::string item = service[0] == '/' ? std::string(sender) : std::string(service);
                self->items_.push_back(item);
                g_dbus_connection_emit_signal(connection, nullptr, kPath, kName, "StatusNotifierItemRegistered",
                                              g_variant_new("(s)", item.c_str()), nullptr);
            }
            // A null value sends an empty reply, which the caller needs in order not to wait until
            // its timeout.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
            gpointer data) -> GVariant* {
            auto* self = static_cast<StatusNotifierWatcher*>(data);
            if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
                GVariantBuilder items;
                g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
                for (const auto& item : self->items_) {
                    g_variant_builder_add(&items, "s", item.c_str());
                }
                return g_variant_builder_end(&items);
            }
            if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
                // Reports a host as present from the start, so items that check for one before
                // showing themselves go ahead.
                return g_variant_new_boolean(TRUE);
            }
            return g_variant_new_int32(0);
        },
        nullptr,
        {}};
    // The object is exported before the name is requested, so whoever sees the name appear can
    // already call it.
    watcher->objectId_ = g_dbus_connection_register_object(watcher->bus_, kPath, nodeInfo()->interfaces[0], &vtable,
                                                           watcher.get(), nullptr, nullptr);
    // Without queueing, a name held by another program is refused rather than granted later. No
    // callback is given for that case, so owned_ stays false and the wait below runs out.
    watcher->ownerId_ = g_bus_own_name_on_connection(
        watcher->bus_, kName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        +[](GDBusConnection*, const gchar*, gpointer data) { static_cast<StatusNotifierWatcher*>(data)->owned_ = true; },
        nullptr, watcher.get(), nullptr);
    auto* raw = watcher.get();
    // The name callback is delivered by the main context, so the loop has to run here. On failure
    // the unique_ptr destroys the watcher, which undoes the export and the name request.
    if (!runMainUntil([raw] { return raw->owned_; }, std::chrono::seconds(5))) {
        return nullptr;
    }
    return watcher;
}

// Undoes start() in reverse, and copes with a half-built or observing watcher, whose ids are 0 and
// whose bus may be null. The name and object go first because both need the connection.
StatusNotifierWatcher::~StatusNotifierWatcher() {
    if (ownerId_ != 0) {
        g_bus_unown_name(ownerId_);
    }
    if (objectId_ != 0) {
        g_dbus_connection_unregister_object(bus_, objectId_);
    }
    if (bus_ != nullptr) {
        // Sends what is still queued before the connection closes.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
}

// Returns at once when something has registered before, and gives the latest entry: with ":1.7"
// and then ":1.9" registered, the result is ":1.9". It does not wait for a further item.
std::optional<std::string> StatusNotifierWatcher::waitForItem(int timeoutMs) {
    const auto count = items_.size();
    if (count == 0 && !runMainUntil([&] { return !items_.empty(); }, std::chrono::milliseconds(timeoutMs))) {
        return std::nullopt;
    }
    return items_.back();
}

// Gives the reply as a reference the caller must release, or null on an error, a timeout or a
// reply that does not match `replyType`. A floating `parameters` is consumed by the call.
GVariant* StatusNotifierWatcher::callSync(const std::string& service, const std::string& path,
                                          const std::string& interface, const std::string& method,
                                          GVariant* parameters, const char* replyType) {
    struct Pending {
        bool done = false;
        GVariant* reply = nullptr;
    } pending;
    // A blocking call would deadlock with an item in this same process, whose answer needs the
    // main context that the loop below keeps running.
    g_dbus_connection_call(
        bus_, service.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
        replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            p->done = true;
        },
        &pending);
    // Waits 6 s against the call's own 5 s limit, so a timed-out call still gets to run its
    // callback while `pending`, which lives on this stack, exists.
    runMainUntil([&] { return pending.done; }, std::chrono::seconds(6));
    return pending.reply;
}

GVariant* StatusNotifierWatcher::property(const std::string& service, const std::string& name) {
    GVariant* reply = callSync(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), "(v)");
    if (reply == nullptr) {
        return nullptr;
    }
    GVariant* value = nullptr;
    // Unpacking takes a reference of its own on the inner value, so it outlives the reply released
    // next.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::string StatusNotifierWatcher::stringProperty(const std::string& service, const std::string& name) {
    GVariant* value = property(service, name);
    if (value == nullptr) {
        return "<none>";
    }
    // Object paths are accepted as well because the Menu property, which menu() reads through
    // here, is one.
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                               g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                           ? g_variant_get_string(value, nullptr)
                           : "<" + std::string(g_variant_get_type_string(value)) + ">";
    g_variant_unref(value);
    return text;
}

// No reply type is given, so an answer with any contents counts as success.
bool StatusNotifierWatcher::call(const std::string& service, const std::string& method, int x, int y) {
    GVariant* reply = callSync(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                               g_variant_new("(ii)", x, y), nullptr);
    if (reply == nullptr) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

// Reads the top level only; entries inside submenus are not visited. An item without a menu, or
// one that fails to answer, gives an empty list.
std::vector<StatusNotifierWatcher::MenuEntry> StatusNotifierWatcher::menu(const std::string& service) {
    std::vector<MenuEntry> entries;
    const std::string path = stringProperty(service, "Menu");
    if (path.empty() || path[0] != '/') {
        return entries;
    }
    const gchar* none[] = {nullptr};
    // Asks for the layout under the root, id 0, at unlimited depth (-1); the empty name list
    // requests all properties. The answer is a revision followed by the root node as id,
    // properties and children.
    GVariant* reply = callSync(service, path, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii^as)", 0, -1, none), "(u(ia{sv}av))");
    if (reply == nullptr) {
        return entries;
    }
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        // Each child comes wrapped in a variant and must be unboxed before its fields can be read.
        GVariant* child = g_variant_get_variant(boxed);
        MenuEntry entry;
        GVariant* properties = nullptr;
        // The null skips the child's own children, while `properties` receives a new reference
        // that is released below.
        g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
        const gchar* text = nullptr;
        // The text points into `properties`, so it is copied before that is released; an entry
        // without a label keeps "".
        if (g_variant_lookup(properties, "label", "&s", &text)) {
            entry.label = text;
        }
        const gchar* type = nullptr;
        entry.separator = g_variant_lookup(properties, "type", "&s", &type) && g_strcmp0(type, "separator") == 0;
        // The protocol leaves out properties that have their default value, and a failed lookup
        // does not touch the variable, so a missing "visible" means shown.
        gboolean visible = TRUE;
        g_variant_lookup(properties, "visible", "b", &visible);
        if (visible) {
            entries.push_back(entry);
        }
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

// Fetches the menu anew, so the id sent belongs to the current layout. The first visible entry
// with the label wins, and true means the event was answered, not that its action has finished.
bool StatusNotifierWatcher::clickMenuEntry(const std::string& service, const std::string& label) {
    const std::string path = stringProperty(service, "Menu");
    for (const auto& entry : menu(service)) {
        if (!entry.separator && entry.label == label) {
            GVariant* reply = callSync(service, path, "com.canonical.dbusmenu", "Event",
                                       g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u),
                                       nullptr);
            if (reply != nullptr) {
                g_variant_unref(reply);
                return true;
            }
            return false;
        }
    }
    return false;
}

} // namespace testsupport
