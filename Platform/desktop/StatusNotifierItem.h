#pragma once
// The status item as an org.kde.StatusNotifierItem on the session bus, registered with the
// org.kde.StatusNotifierWatcher; the host draws it and reports clicks: Activate runs the action,
// ContextMenu opens the menu, which is also exported for the host through com.canonical.dbusmenu.
// The host never tells where it drew the item: its place is the last point an Activate gave, else the
// top right of the primary monitor's work area. Main thread only.
#include "Platform/desktop/StatusItem.h"

typedef struct _GDBusConnection GDBusConnection;

namespace platform {

class StatusNotifierItem : public StatusItem {
public:
    // Paths of the item and its menu on the bus.
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";

    StatusNotifierItem(GDBusConnection* bus, std::string identifier, std::string title,
                       std::shared_ptr<StatusMenu> menu);
    ~StatusNotifierItem() override;

    void setImage(const std::optional<std::string>& imagePath, bool isTemplate) override;
    bool hasImage() const override;
    std::optional<ScreenRect> buttonFrame() const override;
    // Registered with the watcher.
    bool isEmbedded() const override { return registered_; }

    // The well-known name the item owns on the bus.
    const std::string& busName() const { return busName_; }

private:
    struct Impl;
    void registerWithWatcher();

    std::unique_ptr<Impl> impl_;
    std::string busName_;
    bool registered_ = false;
};

} // namespace platform
