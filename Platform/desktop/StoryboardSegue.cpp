/*
 * Performs the transition between two view controllers by asking the source, its window or its tab
 * view to take in the destination. The segue shares ownership of both controllers, so they live at
 * least as long as it does.
 */
#include "Platform/desktop/StoryboardSegue.h"

#include <glibmm/main.h>
#include <gtkmm/container.h>

#include "Platform/desktop/ContentWindow.h"
#include "Platform/desktop/TabViewController.h"
#include "Platform/desktop/ViewController.h"

namespace platform {

StoryboardSegue::StoryboardSegue(std::string identifier, std::shared_ptr<SceneController> source,
                                 std::shared_ptr<SceneController> destination, SegueKind kind)
    : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)),
      kind_(kind) {}

void StoryboardSegue::perform() {
    auto source = std::dynamic_pointer_cast<ViewController>(source_);
    auto destination = std::dynamic_pointer_cast<ViewController>(destination_);
    // Scene controllers that are not view controllers make this a no-op; a segue between those
    // needs a subclass that overrides perform.
    if (!source || !destination) {
        return;
    }
    switch (kind_) {
    case SegueKind::replace: {
        if (!source->isViewLoaded()) {
            return;
        }
        ContentWindow* window = ContentWindow::of(source->view());
        if (window == nullptr) {
            return;
        }
        // Fetched before the swap, after which the window names the destination. The empty idle
        // handler below exists for its captures, which hold both controllers until it has run
        // once.
        auto replaced = window->contentViewController();
        window->setContentViewController(destination);
        // The replaced controller may be the one whose handler performs the segue.
        Glib::signal_idle().connect_once([replaced, source] {});
        return;
    }
    case SegueKind::embed: {
        source->addChild(destination);
        Gtk::Container* container = source->containerForEmbedSegue(identifier_);
        // Arranged before the child is shown below. Without a container the destination is still a
        // child, but its view is not placed.
        ViewController::callViewDidAppearWhenShown(destination);
        if (container != nullptr) {
            Gtk::Widget& child = destination->view();
            container->add(child);
            child.show();
        }
        return;
    }
    case SegueKind::sheet:
        source->presentAsSheet(destination);
        return;
    case SegueKind::tab:
        // A source that is not a tab controller is left unchanged.
        if (auto* tabs = dynamic_cast<TabViewController*>(source.get())) {
            tabs->addTabViewItem(destination);
        }
        return;
    case SegueKind::custom:
        return;
    }
}

} // namespace platform
