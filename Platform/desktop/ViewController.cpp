/*
 * Builds a view lazily and runs segues and sheets around it. The first call to view() makes the
 * widget, performs the scene's embed and tab segues, then calls viewDidLoad. Presenter and sheet
 * are linked both ways: the presenter's list owns a record of controller and window, and the
 * controller points back through presenting_. Presenting sets both links; dismissing, or
 * destroying the presenter, clears the back pointer.
 */
#include "Platform/desktop/ViewController.h"

#include <glibmm/main.h>
#include <gtkmm/container.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Platform/desktop/GlobalEventMonitor.h"
#include "Platform/desktop/Storyboard.h"

namespace platform {

// Members are destroyed in reverse order, so the window goes before the reference to the
// controller whose view it showed.
struct ViewController::Presentation {
    std::shared_ptr<ViewController> controller;
    std::unique_ptr<Gtk::Window> window;
};

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // A presented controller may be held elsewhere and outlive this one, so its back pointer is
    // cleared. Its view is taken out because the controller, not the sheet window, keeps it.
    for (auto& presentation : presented_) {
        presentation->controller->presenting_ = nullptr;
        presentation->window->remove();
    }
}

Gtk::Widget& ViewController::view() {
    if (view_ == nullptr) {
        // Stored before the segues run: containerForEmbedSegue calls view() again and must get
        // this widget instead of loading a second one.
        view_ = &loadView();
        Storyboard* board = storyboard();
        // Empty when no shared_ptr owns this controller, as during construction. The embed and tab
        // segues are then skipped for good, since later calls find view_ set.
        auto self = std::dynamic_pointer_cast<ViewController>(weak_from_this().lock());
        if (board != nullptr && self) {
            for (SegueKind kind : {SegueKind::embed, SegueKind::tab}) {
                for (const auto& definition : board->segues(sceneIdentifier(), kind)) {
                    auto segue = board->makeSegue(definition, self);
                    prepare(*segue, nullptr);
                    segue->perform();
                }
            }
        }
        viewDidLoad();
    }
    return *view_;
}

void ViewController::performSegue(const std::string& identifier, const void* sender) {
    Storyboard* board = storyboard();
    auto self = std::dynamic_pointer_cast<ViewController>(weak_from_this().lock());
    std::optional<Storyboard::SegueDefinition> definition;
    if (board != nullptr) {
        definition = board->segue(sceneIdentifier(), identifier);
    }
    // A controller without a storyboard, or one not owned by a shared_ptr, ends here too.
    if (!definition || !self) {
        std::fprintf(stderr, "The scene \"%s\" has no segue with the identifier \"%s\"\n", sceneIdentifier().c_str(),
                     identifier.c_str());
        std::abort();
    }
    auto segue = board->makeSegue(*definition, self);
    prepare(*segue, sender);
    segue->perform();
}

Gtk::Container* ViewController::containerForEmbedSegue(const std::string&) {
    return dynamic_cast<Gtk::Container*>(&view());
}

void ViewController::addChild(std::shared_ptr<ViewController> child) { children_.push_back(std::move(child)); }

void ViewController::callViewDidAppearWhenShown(const std::shared_ptr<ViewController>& child) {
    // A raw pointer, because a shared_ptr held by the view's own signal would keep the child, and
    // so the view, alive in a cycle.
    ViewController* raw = child.get();
    // The connection lives as long as the child's view.
    child->view().signal_map().connect([raw] { raw->viewDidAppear(); });
}

void ViewController::presentAsSheet(std::shared_ptr<ViewController> controller) {
    auto presentation = std::make_unique<Presentation>();
    presentation->controller = controller;
    presentation->window = std::make_unique<Gtk::Window>(Gtk::WINDOW_TOPLEVEL);
    Gtk::Window& sheet = *presentation->window;
    sheet.set_decorated(false);
    sheet.set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
    sheet.set_skip_taskbar_hint(true);
    sheet.set_skip_pager_hint(true);
    sheet.set_modal(true);
    sheet.set_keep_above(true);
    // get_toplevel returns the topmost ancestor, which is no window while the view is not placed
    // in one; the sheet then has no parent to centre on.
    if (auto* parent = dynamic_cast<Gtk::Window*>(view().get_toplevel()); parent != nullptr && parent->get_is_toplevel()) {
        sheet.set_transient_for(*parent);
        sheet.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    }
    // Only dismissing takes a sheet down.
    sheet.signal_delete_event().connect([](GdkEventAny*) { return true; });
    // Focus in the sheet is focus in the application.
    GlobalEventMonitor::watchWindow(sheet);
    // Set before the view loads, so viewDidLoad can already see its presenter; sheetWindow() still
    // gives null until the record is in the list.
    controller->presenting_ = this;
    Gtk::Widget& content = controller->view();
    callViewDidAppearWhenShown(controller);
    sheet.add(content);
    content.show();
    // Listed before the window is shown, so a viewDidAppear set off by the mapping can find its
    // sheetWindow() or dismiss itself.
    presented_.push_back(std::move(presentation));
    sheet.show();
    sheet.present();
}

void ViewController::dismiss(ViewController& presented) {
    auto found = std::find_if(presented_.begin(), presented_.end(),
                              [&](const auto& presentation) { return presentation->controller.get() == &presented; });
    if (found == presented_.end()) {
        return;
    }
    // Shared rather than unique because the idle slot below must be copyable. Its capture holds
    // the last reference to the record, so the empty lambda destroys window and record when the
    // slot is released.
    std::shared_ptr<Presentation> presentation(std::move(*found));
    presented_.erase(found);
    presentation->controller->presenting_ = nullptr;
    presentation->window->hide();
    presentation->window->remove();
    // The dismissing code may be the sheet's own handler: the sheet goes once it has returned.
    Glib::signal_idle().connect_once([presentation] {});
}

void ViewController::dismiss() {
    if (presenting_ != nullptr) {
        presenting_->dismiss(*this);
    }
}

Gtk::Window* ViewController::sheetWindow() const {
    if (presenting_ == nullptr) {
        return nullptr;
    }
    // The window is stored only in the presenter's record, so it is looked up there by controller.
    for (const auto& presentation : presenting_->presented_) {
        if (presentation->controller.get() == this) {
            return presentation->window.get();
        }
    }
    return nullptr;
}

} // namespace platform
