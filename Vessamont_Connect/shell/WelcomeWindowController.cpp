/*
 * Builds a 480 by 320 welcome window around a home content controller of the same size, and brings
 * it to the front after loading.
 */
#include "Vessamont_Connect/shell/WelcomeWindowController.h"

#include "Platform/desktop/Application.h"
#include "Vessamont_Connect/shell/HomeContentController.h"
#include "Vessamont_Connect/shell/WelcomeWindow.h"

namespace vessamont {

std::unique_ptr<platform::Window> WelcomeWindowController::loadWindow() {
    auto window = std::make_unique<WelcomeWindow>(platform::WindowContentRect{0, 0, 480, 320}, "Welcome");
    window->setContentViewController(std::make_shared<HomeContentController>(480, 320));
    return window;
}

void WelcomeWindowController::windowDidLoad() {
    platform::WindowController::windowDidLoad();
    // With no window, centring and showing are skipped, but the application is still activated
    // below.
    if (platform::Window* w = window()) {
        w->center();
        w->makeKeyAndOrderFront();
    }
    platform::Application::activate(true);
}

} // namespace vessamont
