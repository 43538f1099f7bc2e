#include "support/AlertDismisser.h"

#include <gtk/gtk.h>


namespace testsupport {

AlertDismisser::AlertDismisser(int button) : button_(button) {
    source_ = g_timeout_add(20, reinterpret_cast<GSourceFunc>(&AlertDismisser::poll), this);
}

AlertDismisser::~AlertDismisser() { g_source_remove(source_); }

int AlertDismisser::poll(void* data) {
    auto* self = static_cast<AlertDismisser*>(data);
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
            continue;
        }
        auto* dialog = GTK_MESSAGE_DIALOG(w->data);
        if (g_object_get_data(G_OBJECT(dialog), "alert-dismisser-seen") == nullptr) {
            g_object_set_data(G_OBJECT(dialog), "alert-dismisser-seen", self);
            Seen seen;
            gchar* text = nullptr;
            gchar* secondary = nullptr;
            g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
            seen.messageText = text != nullptr ? text : "";
            seen.informativeText = secondary != nullptr ? secondary : "";
            g_free(text);
            g_free(secondary);
            seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog)) != FALSE;
            GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
            seen.hadParent = parent != nullptr;
            if (parent != nullptr && gtk_window_get_title(parent) != nullptr) {
                seen.parentTitle = gtk_window_get_title(parent);
            }
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            GtkWidget* area = gtk_dialog_get_action_area(GTK_DIALOG(dialog));
            G_GNUC_END_IGNORE_DEPRECATIONS
            GList* buttons = gtk_container_get_children(GTK_CONTAINER(area));
            for (GList* b = buttons; b != nullptr; b = b->next) {
                if (GTK_IS_BUTTON(b->data)) {
                    seen.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(b->data)));
                }
            }
            g_list_free(buttons);
            self->seen_.push_back(std::move(seen));
            if (self->onShown_) {
                self->onShown_(self->seen_.back());
            }
        }
        gtk_dialog_response(GTK_DIALOG(dialog), self->button_);
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

} // namespace testsupport
