#pragma once
// The status item as an XEmbed tray icon (GtkStatusIcon), for desktops whose panel has a system tray
// but no status-notifier watcher. A primary click sends the action, a secondary click opens the menu.
// Where no tray runs, the icon stays unembedded and has no place on screen. Main thread only.
#include <cstddef>

#include "Platform/desktop/StatusItem.h"

namespace platform {

class TrayStatusIcon : public StatusItem {
public:
    TrayStatusIcon(std::string identifier, std::shared_ptr<StatusMenu> menu);
    ~TrayStatusIcon() override;

    void setImage(const std::optional<std::string>& imagePath, bool isTemplate) override;
    bool hasImage() const override { return hasImage_; }
    std::optional<ScreenRect> buttonFrame() const override;
    bool isEmbedded() const override;

private:
    friend struct TrayColorsWatch;
    void placed();

    std::string identifier_;
    unsigned settleSource_ = 0;
    void* icon_ = nullptr; // GtkStatusIcon*
    bool hasImage_ = false;
    // The symbolic icon in use, drawn again when the tray changes its colours.
    std::optional<std::string> symbolicImage_;
    unsigned long colorsAtom_ = 0;
    unsigned redrawSource_ = 0;
    std::size_t redrawStep_ = 0;
};

} // namespace platform
