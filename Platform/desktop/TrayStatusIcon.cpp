#include "Platform/desktop/TrayStatusIcon.h"

#include "Platform/desktop/StatusMenu.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <iterator>
#include <set>

namespace platform {
namespace {

GtkStatusIcon* asIcon(void* icon) { return static_cast<GtkStatusIcon*>(icon); }

// The icon theme learns each icon folder once.
void addIconFolder(const std::string& folder) {
    static std::set<std::string> added;
    if (added.insert(folder).second) {
        gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), folder.c_str());
    }
}

} // namespace

// GTK gives the icon the foreground colour a tray publishes in _NET_SYSTEM_TRAY_COLORS when it
// changes (a panel switching themes), but keeps drawing the symbolic icon it rendered in the old
// colour; the icon is set again once GTK has taken the change. GTK takes it into the icon's style
// at a later frame, which a loaded machine can run well after an idle of ours: the icon is set
// again at once and four more times over five seconds, so one of them follows that frame.
struct TrayColorsWatch {
    static constexpr unsigned kRedrawDelaysMs[] = {0, 100, 400, 1500, 3000};

    static void scheduleRedraw(TrayStatusIcon* self) {
        self->redrawSource_ = g_timeout_add(
            kRedrawDelaysMs[self->redrawStep_],
            +[](gpointer icon) -> gboolean {
                auto* item = static_cast<TrayStatusIcon*>(icon);
                item->redrawSource_ = 0;
                if (item->symbolicImage_) {
                    const std::string image = *item->symbolicImage_;
                    item->setImage(image, true);
                }
                if (++item->redrawStep_ < std::size(kRedrawDelaysMs)) {
                    scheduleRedraw(item);
                }
                return G_SOURCE_REMOVE;
            },
            self);
    }

#ifdef GDK_WINDOWING_X11
    static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
        auto* self = static_cast<TrayStatusIcon*>(data);
        const auto* event = static_cast<const XEvent*>(xevent);
        if (event->type == PropertyNotify && event->xproperty.atom == self->colorsAtom_ && self->symbolicImage_) {
            // GTK's own handling of the event comes after this filter.
            if (self->redrawSource_ != 0) {
                g_source_remove(self->redrawSource_);
            }
            self->redrawStep_ = 0;
            scheduleRedraw(self);
        }
        return GDK_FILTER_CONTINUE;
    }
#endif
};

// GtkStatusIcon is the system-tray icon of GTK 3; it is deprecated there but is what XEmbed trays show.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

TrayStatusIcon::TrayStatusIcon(std::string identifier, std::shared_ptr<StatusMenu> menu)
    : StatusItem(std::move(menu)), identifier_(std::move(identifier)) {
    GtkStatusIcon* icon = gtk_status_icon_new();
    icon_ = icon;
    gtk_status_icon_set_visible(icon, TRUE);
    g_signal_connect_swapped(icon, "activate", G_CALLBACK(+[](TrayStatusIcon* self) { self->performClick(); }),
                             this);
    g_signal_connect(icon, "popup-menu",
                     G_CALLBACK(+[](GtkStatusIcon*, guint button, guint time, TrayStatusIcon* self) {
                         self->menu().popUpAtPointer(button, time);
                     }),
                     this);
    // The tray places the icon after it embedded it or changed its size: its place is told now and
    // once more when the tray is likely done.
    auto placed = +[](TrayStatusIcon* self) { self->placed(); };
    g_signal_connect_swapped(icon, "notify::embedded", G_CALLBACK(placed), this);
#ifdef GDK_WINDOWING_X11
    // Every event GDK reads passes the filter; the tray's property changes reach this process
    // because GTK's tray icon listens to the tray's window.
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
        colorsAtom_ = gdk_x11_get_xatom_by_name_for_display(display, "_NET_SYSTEM_TRAY_COLORS");
        gdk_window_add_filter(nullptr, &TrayColorsWatch::filter, this);
    }
#endif
    g_signal_connect_swapped(icon, "size-changed", G_CALLBACK(+[](TrayStatusIcon* self, gint) -> gboolean {
                                 self->placed();
                                 return FALSE;
                             }),
                             this);
}

TrayStatusIcon::~TrayStatusIcon() {
#ifdef GDK_WINDOWING_X11
    if (colorsAtom_ != 0) {
        gdk_window_remove_filter(nullptr, &TrayColorsWatch::filter, this);
    }
#endif
    if (redrawSource_ != 0) {
        g_source_remove(redrawSource_);
    }
    if (settleSource_ != 0) {
        g_source_remove(settleSource_);
    }
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(asIcon(icon_), FALSE);
    g_object_unref(icon_);
}

void TrayStatusIcon::setImage(const std::optional<std::string>& imagePath, bool isTemplate) {
    hasImage_ = false;
    symbolicImage_.reset();
    if (imagePath && isTemplate) {
        if (const auto symbolic = symbolicIcon(*imagePath, identifier_)) {
            // A symbolic icon: GTK draws it in the tray's foreground colour
            // (_NET_SYSTEM_TRAY_COLORS, else the theme's).
            addIconFolder(symbolic->themePath);
            GIcon* themed = g_themed_icon_new(symbolic->name.c_str());
            gtk_status_icon_set_from_gicon(asIcon(icon_), themed);
            g_object_unref(themed);
            hasImage_ = true;
            symbolicImage_ = imagePath;
            return;
        }
    }
    if (imagePath) {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(imagePath->c_str(), &error);
        if (pixbuf != nullptr) {
            gtk_status_icon_set_from_pixbuf(asIcon(icon_), pixbuf);
            g_object_unref(pixbuf);
            hasImage_ = true;
            return;
        }
        g_clear_error(&error);
    }
    gtk_status_icon_set_from_pixbuf(asIcon(icon_), nullptr);
}

void TrayStatusIcon::placed() {
    notifyFrameChanged();
    if (settleSource_ != 0) {
        g_source_remove(settleSource_);
    }
    settleSource_ = g_timeout_add(
        250,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<TrayStatusIcon*>(data);
            self->settleSource_ = 0;
            self->notifyFrameChanged();
            return G_SOURCE_REMOVE;
        },
        this);
}

bool TrayStatusIcon::isEmbedded() const { return gtk_status_icon_is_embedded(asIcon(icon_)) != FALSE; }

std::optional<ScreenRect> TrayStatusIcon::buttonFrame() const {
    GdkRectangle area{};
    if (!isEmbedded() || !gtk_status_icon_get_geometry(asIcon(icon_), nullptr, &area, nullptr)) {
        return std::nullopt;
    }
    return ScreenRect{area.x, area.y, area.width, area.height};
}

G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace platform
