#pragma once
// The welcome window's controller: once its window has loaded, it centres it on the monitor, shows it
// in front with the focus and activates the application.
#include <memory>

#include "Platform/desktop/WindowController.h"

namespace vessamont {

class WelcomeWindowController : public platform::WindowController {
public:
    explicit WelcomeWindowController(std::unique_ptr<platform::Window> window = nullptr)
        : platform::WindowController(std::move(window)) {}

    std::string windowNibName() const override { return "WelcomeWindowController"; }

protected:
    std::unique_ptr<platform::Window> loadWindow() override;
    void windowDidLoad() override;
};

} // namespace vessamont
