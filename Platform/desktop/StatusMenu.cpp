/*
 * Keeps a GTK menu and a list of entries in the same order, so that an activated item can be
 * matched to its action. The quit entry is made first and stays last in both, with later entries
 * put in before it. User clicks and activate both go through GTK's "activate" signal, which
 * onActivate answers.
 */
#include "Platform/desktop/StatusMenu.h"

#include "Platform/desktop/Application.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace platform {

StatusMenu::StatusMenu(const std::string& title) {
    menu_ = gtk_menu_new();
    // Takes a reference of our own, so the pointer stays valid through gtk_widget_destroy until
    // the destructor's g_object_unref.
    g_object_ref_sink(menu_);
    separator_ = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), separator_);
    gtk_widget_show(separator_);
    Entry quit{"Quit " + title, [] {
                   if (Application* application = Application::shared()) {
                       application->terminate();
                   }
               }};
    quit.item = gtk_menu_item_new_with_label(quit.label.c_str());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), quit.item);
    gtk_widget_show(quit.item);
    entries_.push_back(std::move(quit));
    g_signal_connect(entries_.back().item, "activate", G_CALLBACK(onActivate), this);
}

StatusMenu::~StatusMenu() {
    // The handlers carry a raw pointer to this object, so they are cut before it goes away, even
    // if something else still holds an item.
    for (const auto& entry : entries_) {
        g_signal_handlers_disconnect_by_data(entry.item, this);
    }
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
}

void StatusMenu::addEntry(const std::string& label, std::function<void()> action) {
    Entry entry{label, std::move(action)};
    entry.item = gtk_menu_item_new_with_label(label.c_str());
    // Above the separator, after the entries added before.
    const int position = static_cast<int>(entries_.size()) - 1;
    // entries_ counts quit but not the separator: with quit alone the position is 0, and with one
    // added entry it is 1, just below that entry. This holds only while quit stays last in
    // entries_.
    gtk_menu_shell_insert(GTK_MENU_SHELL(menu_), entry.item, position);
    gtk_widget_show(entry.item);
    g_signal_connect(entry.item, "activate", G_CALLBACK(onActivate), this);
    entries_.insert(entries_.end() - 1, std::move(entry));
    if (changed_) {
        changed_();
    }
}

std::vector<std::string> StatusMenu::labels() const {
    std::vector<std::string> shown;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    for (GList* child = children; child != nullptr; child = child->next) {
        auto* widget = GTK_WIDGET(child->data);
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            shown.emplace_back();
        } else if (const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) {
            shown.emplace_back(label);
        }
    }
    g_list_free(children);
    return shown;
}

// When labels repeat, the first entry added wins.
bool StatusMenu::activate(const std::string& label) {
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.label == label; });
    if (entry == entries_.end()) {
        return false;
    }
    gtk_menu_item_activate(GTK_MENU_ITEM(entry->item));
    return true;
}

void StatusMenu::onActivate(GtkWidget* item, void* data) {
    auto* self = static_cast<StatusMenu*>(data);
    for (const auto& entry : self->entries_) {
        if (entry.item == item && entry.action) {
            // A copy: the action may add entries.
            auto action = entry.action;
            action();
            // Leaving at once matters as well: an entry added by the action can reallocate
            // entries_ and invalidate this loop.
            return;
        }
    }
}

void StatusMenu::popUpAtPointer(unsigned button, unsigned activateTime) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // Without a triggering event of our own (the host's call, the tray's signal), GTK places the
    // menu at the pointer.
    gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, nullptr, nullptr, button, activateTime);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

} // namespace platform
