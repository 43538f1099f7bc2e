#pragma once
// The status item's menu: the entries the application adds, in the order added, then a separator and
// the quit entry, which is always last. One GTK menu serves both forms of the item: the tray icon
// pops it up, the StatusNotifierItem exports it on the session bus. Main thread only.
#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace platform {

class StatusMenu {
public:
    // The quit entry is "Quit <title>"; it ends the running application.
    explicit StatusMenu(const std::string& title);
    ~StatusMenu();
    StatusMenu(const StatusMenu&) = delete;
    StatusMenu& operator=(const StatusMenu&) = delete;

    void addEntry(const std::string& label, std::function<void()> action);
    // The menu as shown, top to bottom; the separator is "".
    std::vector<std::string> labels() const;
    // Runs the entry with this label as choosing it does; false when there is none.
    bool activate(const std::string& label);

    // The GTK menu (owned by this object).
    GtkWidget* widget() const { return menu_; }
    // Opens the menu at the pointer (a secondary click, or a host asking for the context menu).
    void popUpAtPointer(unsigned button, unsigned activateTime);
    // Called after the entries changed (the exported form is made again).
    void setChanged(std::function<void()> callback) { changed_ = std::move(callback); }

private:
    struct Entry {
        std::string label;
        std::function<void()> action;
        GtkWidget* item = nullptr;
    };
    static void onActivate(GtkWidget* item, void* data);

    GtkWidget* menu_ = nullptr;
    GtkWidget* separator_ = nullptr;
    std::vector<Entry> entries_; // the quit entry is the last
    std::function<void()> changed_;
};

} // namespace platform
