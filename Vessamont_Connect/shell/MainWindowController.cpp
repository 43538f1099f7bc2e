/*
 * Builds the main window in code, 480 by 360, and gives its content controller the same size, so
 * both pairs must change together.
 */
#include "Vessamont_Connect/shell/MainWindowController.h"

#include "Vessamont_Connect/shell/HomeContentController.h"

namespace vessamont {

std::unique_ptr<platform::Window> MainWindowController::loadWindow() {
    auto window = std::make_unique<platform::Window>(platform::WindowContentRect{0, 0, 480, 360}, "Vessamont Connect");
    window->setContentViewController(std::make_shared<HomeContentController>(480, 360));
    return window;
}

} // namespace vessamont
