#include "Vessamont_Connect/native/ReplaceSegue.h"

#include "Platform/desktop/ContentWindow.h"
#include "Platform/desktop/ViewController.h"
#include "Platform/runtime/Dispatch.h"

namespace vessamont {

void ReplaceSegue::perform() {
    auto source = std::dynamic_pointer_cast<platform::ViewController>(sourceController());
    if (!source) {
        return;
    }
    auto destination = std::dynamic_pointer_cast<platform::ViewController>(destinationController());
    if (!destination) {
        return;
    }
    if (!source->isViewLoaded()) {
        return; // a view never loaded is in no window
    }
    platform::ContentWindow* window = platform::ContentWindow::of(source->view());
    if (window == nullptr) {
        return;
    }
    // The window lets go of what it showed; the source may be the controller whose action performs
    // this segue, so it lives until the main queue's next turn.
    auto released = window->contentViewController();
    window->setContentViewController(destination);
    platform::DispatchQueue::main()->async([released, source] {});
}

} // namespace vessamont
