#pragma once
// The status-bar item: an icon that a host on the desktop shows (a panel's status tray), with an
// action sent by a primary click and a menu opened by a secondary click. Two implementations:
// a StatusNotifierItem on the session bus, which Plasma, Xfce, Cinnamon, MATE, Budgie and GNOME Shell
// with the AppIndicator extension show, and the older XEmbed tray icon for the desktops without a
// status-notifier watcher. `make()` gives the item the application uses, which takes the first form
// while a watcher is on the bus and the second otherwise. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class StatusMenu;

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class StatusItem {
public:
    // The item of the application `identifier` (the bundle identifier), titled `title`; its menu
    // ends with "Quit <title>".
    static std::unique_ptr<StatusItem> make(const std::string& identifier, const std::string& title);

    virtual ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    // The item's button exists for the life of the item.
    virtual bool hasButton() const { return true; }
    // Hosts draw their own pressed state; kept so the caller can follow its own sequence.
    void setHighlightMode(bool on) { highlightMode_ = on; }
    bool highlightMode() const { return highlightMode_; }
    // A PNG image file, or none for no image. A template image is shown as the application's
    // symbolic icon "<identifier>-symbolic" from the icon folder beside the image ("icons", a theme
    // folder), which hosts recolour for light and dark panels; the PNG is used when there is none.
    virtual void setImage(const std::optional<std::string>& imagePath, bool isTemplate) = 0;
    virtual bool hasImage() const = 0;
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    // Sends the action as a primary click does.
    void performClick();

    // Adds an entry to the item's menu: entries show in the order added, above a separator and
    // "Quit <title>", which is always last.
    void addMenuEntry(const std::string& label, std::function<void()> action);
    StatusMenu& menu() { return *menu_; }

    // Where the item is on screen, for placing the popover under it; none when the item has no place.
    virtual std::optional<ScreenRect> buttonFrame() const = 0;
    // Whether a host shows the item.
    virtual bool isEmbedded() const = 0;
    // Called when the item's place on screen becomes known or changes.
    void setFrameChanged(std::function<void()> callback) { frameChanged_ = std::move(callback); }

    // The symbolic form of a template image: the icon theme folder beside the image and the icon's
    // name, when that folder holds the icon.
    struct SymbolicIcon {
        std::string themePath;
        std::string name;
        std::string file;
    };
    static std::optional<SymbolicIcon> symbolicIcon(const std::string& imagePath, const std::string& identifier);

protected:
    explicit StatusItem(std::shared_ptr<StatusMenu> menu);
    void notifyFrameChanged();
    std::shared_ptr<StatusMenu> sharedMenu() const { return menu_; }

private:
    std::shared_ptr<StatusMenu> menu_;
    bool highlightMode_ = false;
    std::function<void()> action_;
    std::function<void()> frameChanged_;
};

} // namespace platform
