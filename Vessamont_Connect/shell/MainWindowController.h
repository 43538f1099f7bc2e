#pragma once
// The controller of the application's main window: a window made in code whose content is the dark
// home view. Nothing in the application opens it but AppDelegate::showMainWindow.
#include <memory>

#include "Platform/desktop/WindowController.h"

namespace vessamont {

class MainWindowController : public platform::WindowController {
public:
    explicit MainWindowController(std::unique_ptr<platform::Window> window = nullptr)
        : platform::WindowController(std::move(window)) {}

    std::string windowNibName() const override { return "Vessamont"; }

protected:
    std::unique_ptr<platform::Window> loadWindow() override;
    void windowDidLoad() override { platform::WindowController::windowDidLoad(); }
};

} // namespace vessamont
