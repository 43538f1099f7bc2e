/*
 * Builds the 480 × 320 welcome window around a home view, then centres it, brings it to the front
 * and activates the application once it has loaded.
 */
#include "Vessamont_Connect/WelcomeWindowController.h"

#include "Platform/Application.h"
#include "Platform/ViewController.h"
#include "Vessamont_Connect/WelcomeWindow.h"
#include "Vessamont_Connect/controls/HomeContentView.h"

namespace vessamont {
namespace {

class WelcomeContentController : public platform::ViewController {
protected:
    Gtk::Widget& loadView() override {
        view_.set_size_request(480, 320);
        return view_;
    }

private:
    // A member, because loadView returns a reference to it.
    HomeContentView view_;
};

} // namespace

std::unique_ptr<platform::Window> WelcomeWindowController::loadWindow() {
    auto window = std::make_unique<WelcomeWindow>(platform::WindowContentRect{0, 0, 480, 320}, "Welcome");
    window->setContentViewController(std::make_shared<WelcomeContentController>());
    return window;
}

void WelcomeWindowController::windowDidLoad() {
    platform::WindowController::windowDidLoad();
    // Without a window the placement is skipped, but the application is activated all the same.
    if (platform::Window* w = window()) {
        w->center();
        w->makeKeyAndOrderFront();
    }
    platform::Application::activate(true);
}

} // namespace vessamont
