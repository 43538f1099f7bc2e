/*
 * Wraps a GtkStatusIcon whose activate signal runs the stored action through performClick, the
 * same path a click made in code takes. The item holds one reference to the icon from construction
 * to destruction.
 */
#include "Platform/StatusItem.h"

#include <gtk/gtk.h>

namespace platform {
namespace {

GtkStatusIcon* asIcon(void* icon) { return static_cast<GtkStatusIcon*>(icon); }

} // namespace

// GtkStatusIcon is the notification-area icon of GTK 3; it is deprecated there but is what tray
// hosts (system-tray protocol) show.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

StatusItem::StatusItem() {
    GtkStatusIcon* icon = gtk_status_icon_new();
    icon_ = icon;
    gtk_status_icon_set_visible(icon, TRUE);
    // The swapped connection passes this item as the first argument. GTK keeps only the raw
    // pointer, so the handler id is stored for disconnecting.
    activateHandler_ = g_signal_connect_swapped(
        icon, "activate", G_CALLBACK(+[](StatusItem* self) { self->performClick(); }), this);
}

StatusItem::~StatusItem() {
    if (icon_ != nullptr) {
        // Disconnected before the reference is dropped, because an icon kept alive elsewhere could
        // otherwise call a destroyed item.
        g_signal_handler_disconnect(icon_, activateHandler_);
        gtk_status_icon_set_visible(asIcon(icon_), FALSE);
        g_object_unref(icon_);
    }
}

void StatusItem::setImage(const std::optional<std::string>& imagePath, bool isTemplate) {
    (void)isTemplate;
    hasImage_ = false;
    if (imagePath) {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(imagePath->c_str(), &error);
        if (pixbuf != nullptr) {
            gtk_status_icon_set_from_pixbuf(asIcon(icon_), pixbuf);
            // The icon keeps its own reference to the picture.
            g_object_unref(pixbuf);
            hasImage_ = true;
            return;
        }
        // A file that cannot be loaded ends like no path: the old image is cleared and hasImage_
        // stays false.
        g_clear_error(&error);
    }
    gtk_status_icon_set_from_pixbuf(asIcon(icon_), nullptr);
}

void StatusItem::performClick() {
    if (action_) {
        action_();
    }
}

bool StatusItem::isEmbedded() const { return gtk_status_icon_is_embedded(asIcon(icon_)) != FALSE; }

std::optional<ScreenRect> StatusItem::buttonFrame() const {
    GdkRectangle area{};
    if (!isEmbedded() || !gtk_status_icon_get_geometry(asIcon(icon_), nullptr, &area, nullptr)) {
        return std::nullopt;
    }
    return ScreenRect{area.x, area.y, area.width, area.height};
}

G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace platform
