#pragma once
// The status item the application uses: a StatusNotifierItem while an org.kde.StatusNotifierWatcher
// is on the session bus, the XEmbed tray icon otherwise (no bus, no watcher, or the watcher went
// away), moving back when a watcher appears. The image, the action and the menu carry over. Main
// thread only.
#include "Platform/desktop/StatusItem.h"

typedef struct _GDBusConnection GDBusConnection;

namespace platform {

class DesktopStatusItem : public StatusItem {
public:
    DesktopStatusItem(std::string identifier, std::string title, std::shared_ptr<StatusMenu> menu);
    ~DesktopStatusItem() override;

    void setImage(const std::optional<std::string>& imagePath, bool isTemplate) override;
    bool hasImage() const override { return current_->hasImage(); }
    std::optional<ScreenRect> buttonFrame() const override { return current_->buttonFrame(); }
    bool isEmbedded() const override { return current_->isEmbedded(); }

    // Whether the item is on the bus as a StatusNotifierItem (else the tray icon).
    bool isStatusNotifierItem() const { return onBus_; }
    // The item in use.
    StatusItem& current() { return *current_; }

private:
    void use(bool statusNotifier);

    std::string identifier_;
    std::string title_;
    GDBusConnection* bus_ = nullptr;
    unsigned watch_ = 0;
    bool onBus_ = false;
    std::unique_ptr<StatusItem> current_;
    std::optional<std::string> imagePath_;
    bool isTemplate_ = false;
};

} // namespace platform
