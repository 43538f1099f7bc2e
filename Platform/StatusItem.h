#pragma once
// The status-bar item: a tray icon (GtkStatusIcon) in the desktop's notification area. A click on it
// sends the item's action. Where no tray host runs the icon stays unembedded and has no place on
// screen; everything else still works. Main thread only.
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class StatusItem {
public:
    StatusItem();
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    // The item's button exists for the life of the item (the icon itself).
    bool hasButton() const { return icon_ != nullptr; }
    // The tray has no pressed state; kept so the caller can follow its own sequence.
    void setHighlightMode(bool on) { highlightMode_ = on; }
    bool highlightMode() const { return highlightMode_; }
    // A PNG image file, or none for no image. A template image is shown as given (the tray
    // themes its own background).
    void setImage(const std::optional<std::string>& imagePath, bool isTemplate);
    bool hasImage() const { return hasImage_; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    // Sends the action as a click does.
    void performClick();

    // The icon's place on screen; none while no tray shows it.
    std::optional<ScreenRect> buttonFrame() const;
    bool isEmbedded() const;

private:
    void* icon_ = nullptr; // GtkStatusIcon*
    unsigned long activateHandler_ = 0;
    bool highlightMode_ = false;
    bool hasImage_ = false;
    std::function<void()> action_;
};

} // namespace platform
