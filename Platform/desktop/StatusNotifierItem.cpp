/*
 * Offers a tray item as an object on the session bus, answering property reads from the fields of
 * Impl and turning the host's method calls into a click or a menu popup. The constructor exports
 * the object and the menu first and asks for the bus name last; gaining the name starts
 * registration with the watcher, so a host that hears of the item can already read it. setImage
 * rebuilds the icon fields and then signals the change, and hosts fetch the new values through
 * onGetProperty. The bus callbacks hold plain pointers to the item or its Impl, so the destructor
 * detaches them before either is freed.
 */
#include "Platform/desktop/StatusNotifierItem.h"

#include "Platform/desktop/StatusMenu.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>
#include <unistd.h>

#include <atomic>
#include <iostream>

namespace platform {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kIconSize = 22;

// GDBus checks calls and property reads against this description before they reach the handlers
// below, so a property added here also needs its branch in onGetProperty, with the same type. All
// properties are read-only, which is why the vtable has no setter.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// One pixmap of the item: width, height and ARGB32 pixels in network byte order.
GVariant* pixmapOf(GdkPixbuf* pixbuf) {
    // Rows are addressed through the stride because they may be padded: 22 pixels of 3 channels
    // take 66 bytes, yet a row may occupy 68. The output has no padding, so a 22 by 22 image gives
    // 22 * 22 * 4 = 1936 bytes.
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    GByteArray* argb = g_byte_array_sized_new(static_cast<guint>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            // Alpha moves from last place to first, and an image without alpha counts as opaque:
            // RGB (255, 0, 0) becomes the bytes 255, 255, 0, 0. Writing single bytes keeps the
            // order the same on every processor.
            const guchar pixel[4] = {alpha ? p[3] : guchar{255}, p[0], p[1], p[2]};
            g_byte_array_append(argb, pixel, 4);
        }
    }
    // This frees the array and passes its storage on without a copy. The variant then takes its
    // own reference, so the local one is dropped. TRUE skips the check of the serialised form, as
    // any run of bytes is a valid "ay".
    GBytes* bytes = g_byte_array_free_to_bytes(argb);
    GVariant* data = g_variant_new_from_bytes(G_VARIANT_TYPE("ay"), bytes, TRUE);
    g_bytes_unref(bytes);
    // The result is floating, and "@" takes over the floating data; the builder in setImage takes
    // over the result in turn, so neither is unreferenced by hand.
    return g_variant_new("(ii@ay)", width, height, data);
}

// The symbolic icon drawn in one colour.
GdkPixbuf* symbolicPixbuf(const std::string& file, const GdkRGBA& colour) {
    // Gives a pixbuf the caller must unreference, or null when the lookup or the drawing fails.
    // The size is forced, so the icon is scaled to kIconSize whatever the file's own size. Only
    // the foreground colour is given; the success, warning and error colours stay at GTK's
    // defaults.
    GFile* path = g_file_new_for_path(file.c_str());
    GIcon* icon = g_file_icon_new(path);
    g_object_unref(path);
    GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, kIconSize,
                                                       GTK_ICON_LOOKUP_FORCE_SIZE);
    g_object_unref(icon);
    if (info == nullptr) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = gtk_icon_info_load_symbolic(info, &colour, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_object_unref(info);
    return pixbuf;
}

// The process id keeps names apart between processes and the counter within one: process 4321 gets
// org.kde.StatusNotifierItem-4321-1 for its first item and ...-2 for its second.
std::string nextBusName() {
    static std::atomic<int> counter{0};
    return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

} // namespace

struct StatusNotifierItem::Impl {
    // Back pointer to the owner, not a reference; it is set first in the constructor because
    // exportMenu and the method handler go through it.
    StatusNotifierItem* self = nullptr;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    // 0 means the object could not be exported; the destructor then has nothing to unregister.
    guint objectId = 0;
    guint ownerId = 0;
    // Ends a pending watcher call when the item is destroyed, so that its late answer does not
    // touch the freed item.
    GCancellable* cancellable = g_cancellable_new();
    DbusmenuServer* menuServer = nullptr;
    std::string identifier;
    std::string title;
    // The icon: a themed name with its folder, and pixmaps for hosts that draw no themed icons.
    std::string iconName;
    std::string iconThemePath;
    GVariant* pixmaps = nullptr; // a(iiay), floating reference sunk
    // The last non-zero point an Activate brought, with no size. It stays until another replaces
    // it, and buttonFrame prefers it to its estimate.
    std::optional<ScreenRect> lastActivation;

    void exportMenu() {
        // Builds the exported tree from the GTK menu as it is now, so it has to run again after
        // each change of the entries. The server keeps a reference of its own to the root, hence
        // the local one is released.
        DbusmenuMenuitem* root = dbusmenu_gtk_parse_menu_structure(self->menu().widget());
        dbusmenu_server_set_root(menuServer, root);
        if (root != nullptr) {
            g_object_unref(root);
        }
    }

    void emit(const char* signal, GVariant* parameters = nullptr) {
        // The null destination broadcasts the signal to whoever listens. A floating parameters
        // value is taken over by the call; null suits the signals without arguments.
        g_dbus_connection_emit_signal(bus, nullptr, kItemPath, kItemInterface, signal, parameters, nullptr);
    }

    static GVariant* emptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

    static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        // The name and the arguments are read before the reply, since replying gives the
        // invocation away. The guard matters because Scroll has the signature (is), which would
        // not match "(ii)".
        const std::string name = method;
        gint32 x = 0;
        gint32 y = 0;
        if (name == "Activate" || name == "ContextMenu" || name == "SecondaryActivate") {
            g_variant_get(parameters, "(ii)", &x, &y);
        }
        // The reply goes out before any action runs, so the host does not wait for a click handler
        // that takes long. Methods without a branch below, SecondaryActivate and Scroll, are thus
        // answered and otherwise ignored.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (name == "Activate") {
            // Hosts that do not know the place send (0, 0).
            if (x != 0 || y != 0) {
                // One non-zero coordinate is enough: (300, 0) on the top edge is stored, while (0,
                // 0) leaves the earlier point in place.
                impl->lastActivation = ScreenRect{x, y, 0, 0};
            }
            impl->self->performClick();
        } else if (name == "ContextMenu") {
            // The host's coordinates are not used here. No mouse button or event time comes with a
            // bus call, hence 0 and GDK_CURRENT_TIME.
            impl->self->menu().popUpAtPointer(0, GDK_CURRENT_TIME);
        }
    }

    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer data) {
        // GDBus takes over the value returned. New variants are floating and can be handed out
        // directly, but the stored pixmaps need an extra reference, or the first read would use up
        // the one Impl holds.
        auto* impl = static_cast<Impl*>(data);
        const std::string name = property;
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(impl->identifier.c_str());
        if (name == "Title") return g_variant_new_string(impl->title.c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconThemePath") return g_variant_new_string(impl->iconThemePath.c_str());
        if (name == "IconName") return g_variant_new_string(impl->iconName.c_str());
        if (name == "IconPixmap") return impl->pixmaps != nullptr ? g_variant_ref(impl->pixmaps) : emptyPixmaps();
        if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
            return g_variant_new_string("");
        }
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return emptyPixmaps();
        if (name == "ToolTip") {
            // The fields are icon name, icon pixmaps, heading and body text; the title serves as
            // the heading and the body is empty.
            return g_variant_new("(s@a(iiay)ss)", impl->iconName.c_str(), emptyPixmaps(), impl->title.c_str(), "");
        }
        // False tells the host that a primary click is an Activate rather than a request for the
        // menu.
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        // A getter that returns null must set the error, because GDBus sends it to the caller as
        // the reply.
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
        return nullptr;
    }
};

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, std::string identifier, std::string title,
                                       std::shared_ptr<StatusMenu> menu)
    : StatusItem(std::move(menu)), impl_(std::make_unique<Impl>()), busName_(nextBusName()) {
    impl_->self = this;
    impl_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    impl_->identifier = std::move(identifier);
    impl_->title = std::move(title);
    impl_->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {Impl::onMethodCall, Impl::onGetProperty, nullptr, {}};
    GError* error = nullptr;
    impl_->objectId = g_dbus_connection_register_object(impl_->bus, kItemPath, impl_->node->interfaces[0], &vtable,
                                                        impl_.get(), nullptr, &error);
    // A failed export is only logged and construction goes on; error may be unset, hence the
    // fallback text.
    if (impl_->objectId == 0) {
        std::cerr << "StatusNotifierItem: " << (error != nullptr ? error->message : "cannot export the item")
                  << std::endl;
        g_clear_error(&error);
    }

    impl_->menuServer = dbusmenu_server_new(kMenuPath);
    impl_->exportMenu();
    // The menu is shared and may outlive this item, so the destructor has to clear this callback,
    // which holds a plain pointer to Impl.
    this->menu().setChanged([impl = impl_.get()] { impl->exportMenu(); });

    // The name is requested asynchronously and the callback comes from the main loop, so it never
    // runs inside the constructor. Everything a host may ask for has to be exported above this
    // point.
    impl_->ownerId = g_bus_own_name_on_connection(
        impl_->bus, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, gpointer data) {
            static_cast<StatusNotifierItem*>(data)->registerWithWatcher();
        },
        nullptr, this, nullptr);
}

StatusNotifierItem::~StatusNotifierItem() {
    menu().setChanged({});
    // Cancelling does not stop the completion callback of registerWithWatcher from running later.
    // It makes the call finish with a cancelled error, and that branch never uses the item
    // pointer.
    g_cancellable_cancel(impl_->cancellable);
    g_object_unref(impl_->cancellable);
    if (impl_->ownerId != 0) {
        // Giving up the name comes before the object is unregistered, so the name does not remain
        // on the bus without its item.
        g_bus_unown_name(impl_->ownerId);
    }
    if (impl_->objectId != 0) {
        g_dbus_connection_unregister_object(impl_->bus, impl_->objectId);
    }
    g_object_unref(impl_->menuServer);
    if (impl_->pixmaps != nullptr) {
        g_variant_unref(impl_->pixmaps);
    }
    g_dbus_node_info_unref(impl_->node);
    g_object_unref(impl_->bus);
}

// Returns at once; registered_, and with it isEmbedded, stays false until the watcher's answer
// arrives through the main loop. Any error except a cancellation is logged and leaves it false.
void StatusNotifierItem::registerWithWatcher() {
    g_dbus_connection_call(
        impl_->bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, impl_->cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply != nullptr) {
                g_variant_unref(reply);
                static_cast<StatusNotifierItem*>(data)->registered_ = true;
            } else {
                if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                    std::cerr << "StatusNotifierItem: the watcher refused the item: " << error->message << std::endl;
                }
                g_error_free(error);
            }
        },
        this);
}

void StatusNotifierItem::setImage(const std::optional<std::string>& imagePath, bool isTemplate) {
    // Starts from no image, so a missing path or an unreadable file ends with hasImage false
    // rather than with the previous icon.
    impl_->iconName.clear();
    impl_->iconThemePath.clear();
    if (impl_->pixmaps != nullptr) {
        g_variant_unref(impl_->pixmaps);
        impl_->pixmaps = nullptr;
    }
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    bool any = false;
    // A template image without a symbolic icon falls through to the branch for ordinary files,
    // where it is loaded in its own colours and size.
    const auto symbolic = imagePath && isTemplate ? symbolicIcon(*imagePath, impl_->identifier) : std::nullopt;
    if (symbolic) {
        impl_->iconName = symbolic->name;
        impl_->iconThemePath = symbolic->themePath;
        // Hosts that draw no themed icons get it light (for dark panels, the usual) and dark.
        for (const GdkRGBA colour : {GdkRGBA{0.93, 0.93, 0.93, 1.0}, GdkRGBA{0.18, 0.20, 0.21, 1.0}}) {
            if (GdkPixbuf* pixbuf = symbolicPixbuf(symbolic->file, colour)) {
                g_variant_builder_add_value(&pixmaps, pixmapOf(pixbuf));
                g_object_unref(pixbuf);
                any = true;
            }
        }
    } else if (imagePath) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(imagePath->c_str(), nullptr)) {
            g_variant_builder_add_value(&pixmaps, pixmapOf(pixbuf));
            g_object_unref(pixbuf);
            any = true;
        }
    }
    // The builder is ended even when nothing was added, which releases its memory. An empty array
    // is then dropped, because hasImage takes a non-null pixmaps to mean that there is a picture.
    impl_->pixmaps = g_variant_ref_sink(g_variant_builder_end(&pixmaps));
    if (!any) {
        g_variant_unref(impl_->pixmaps);
        impl_->pixmaps = nullptr;
    }
    // Sent after all icon fields are in place, since hosts react by reading them; it is sent for a
    // cleared image too.
    impl_->emit("NewIcon");
}

// A themed name counts by itself, even when neither of its coloured pixmaps could be drawn.
bool StatusNotifierItem::hasImage() const { return !impl_->iconName.empty() || impl_->pixmaps != nullptr; }

std::optional<ScreenRect> StatusNotifierItem::buttonFrame() const {
    if (impl_->lastActivation) {
        return impl_->lastActivation;
    }
    GdkDisplay* display = gdk_display_get_default();
    // Some displays name no primary monitor, so the first one stands in; without a display or a
    // monitor there is no frame.
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return std::nullopt;
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // Only a corner, with no size: a work area at (0, 27) that is 1920 wide gives the point (1920,
    // 27).
    return ScreenRect{area.x + area.width, area.y, 0, 0};
}

} // namespace platform
