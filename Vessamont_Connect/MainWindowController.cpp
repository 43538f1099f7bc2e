/*
 * Builds the main window: a 480 × 360 content area whose controller supplies a home view asking
 * for the same size. The two sizes are written separately and have to be changed together.
 */
#include "Vessamont_Connect/MainWindowController.h"

#include "Platform/ViewController.h"
#include "Vessamont_Connect/controls/HomeContentView.h"

namespace vessamont {
namespace {

// The main window's content: the dark home view.
class MainContentController : public platform::ViewController {
protected:
    Gtk::Widget& loadView() override {
        view_.set_size_request(480, 360);
        return view_;
    }

private:
    // Held by value, so the reference from loadView stays good while the controller lives.
    HomeContentView view_;
};

} // namespace

std::unique_ptr<platform::Window> MainWindowController::loadWindow() {
    auto window = std::make_unique<platform::Window>(platform::WindowContentRect{0, 0, 480, 360}, "Vessamont Connect");
    window->setContentViewController(std::make_shared<MainContentController>());
    return window;
}

} // namespace vessamont
