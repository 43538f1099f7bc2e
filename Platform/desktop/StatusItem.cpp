/*
 * Holds what a status item needs however a host shows it: the shared menu, the optional click and
 * frame callbacks, and the lookup of a symbolic icon on disk.
 */
#include "Platform/desktop/StatusItem.h"

#include "Platform/desktop/DesktopStatusItem.h"
#include "Platform/desktop/StatusMenu.h"
#include "Platform/runtime/FileManager.h"

namespace platform {

std::unique_ptr<StatusItem> StatusItem::make(const std::string& identifier, const std::string& title) {
    return std::make_unique<DesktopStatusItem>(identifier, title, std::make_shared<StatusMenu>(title));
}

StatusItem::StatusItem(std::shared_ptr<StatusMenu> menu) : menu_(std::move(menu)) {}

StatusItem::~StatusItem() = default;

void StatusItem::performClick() {
    if (action_) {
        action_();
    }
}

void StatusItem::addMenuEntry(const std::string& label, std::function<void()> action) {
    menu_->addEntry(label, std::move(action));
}

void StatusItem::notifyFrameChanged() {
    if (frameChanged_) {
        frameChanged_();
    }
}

std::optional<StatusItem::SymbolicIcon> StatusItem::symbolicIcon(const std::string& imagePath,
                                                                  const std::string& identifier) {
    // For "/app/res/tray.png" and identifier "a.b" the theme folder is "/app/res/icons" and the
    // file "/app/res/icons/hicolor/symbolic/apps/a.b-symbolic.svg". A path without a slash names
    // no folder to search, so it gives none, as does a missing file.
    const auto slash = imagePath.rfind('/');
    if (slash == std::string::npos || identifier.empty()) {
        return std::nullopt;
    }
    SymbolicIcon icon;
    icon.themePath = imagePath.substr(0, slash) + "/icons";
    icon.name = identifier + "-symbolic";
    icon.file = icon.themePath + "/hicolor/symbolic/apps/" + icon.name + ".svg";
    if (!FileManager::exists(icon.file)) {
        return std::nullopt;
    }
    return icon;
}

} // namespace platform
