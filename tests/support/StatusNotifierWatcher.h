#pragma once
// A small org.kde.StatusNotifierWatcher (and host) of the test's own on the session bus, on a
// connection of its own: it records the items that register, and talks to an item as a panel does
// (its properties, Activate, ContextMenu, its exported menu through com.canonical.dbusmenu). Every call
// goes through the bus and iterates the main context while it waits, so the item may live in the
// same process. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace testsupport {

class StatusNotifierWatcher {
public:
    // Owns the watcher's name on the session bus; none when it cannot.
    static std::unique_ptr<StatusNotifierWatcher> start();
    // Only talks to items, as a host does, while another program (a real panel) is the watcher.
    static std::unique_ptr<StatusNotifierWatcher> observe();
    // The items the watcher on the bus (whoever it is) lists, as service names.
    std::vector<std::string> itemsOnTheBus();
    // Whether some program owns the watcher's name.
    bool watcherIsOnTheBus();
    ~StatusNotifierWatcher(); // gives the name up
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // The service names (or paths) the items registered, in order.
    const std::vector<std::string>& registeredItems() const { return items_; }
    // Waits until an item has registered; its service name.
    std::optional<std::string> waitForItem(int timeoutMs = 5000);

    // A property of the item (owned reference), or null.
    GVariant* property(const std::string& service, const std::string& name);
    std::string stringProperty(const std::string& service, const std::string& name);
    // Calls a method of the item with (x, y); whether it answered without error.
    bool call(const std::string& service, const std::string& method, int x, int y);

    struct MenuEntry {
        int id = 0;
        std::string label; // "" for a separator
        bool separator = false;
    };
    // The item's exported menu, top to bottom (GetLayout of the item's Menu path).
    std::vector<MenuEntry> menu(const std::string& service);
    // Clicks the menu entry with this label as a host does (Event "clicked"); false when none.
    bool clickMenuEntry(const std::string& service, const std::string& label);

private:
    StatusNotifierWatcher() = default;
    static std::unique_ptr<StatusNotifierWatcher> connect();
    GVariant* callSync(const std::string& service, const std::string& path, const std::string& interface,
                       const std::string& method, GVariant* parameters, const char* replyType);

    GDBusConnection* bus_ = nullptr;
    unsigned ownerId_ = 0;
    unsigned objectId_ = 0;
    bool owned_ = false;
    std::vector<std::string> items_;
};

} // namespace testsupport
