/*
 * Fills a notebook with one page per child controller. The notebook is made by the first call that
 * needs it, while the two getters answer 0 and -1 without making it.
 */
#include "Platform/desktop/TabViewController.h"

#include <gtkmm/label.h>
#include <gtkmm/notebook.h>

namespace platform {

TabViewController::TabViewController() = default;

TabViewController::~TabViewController() {
    // The notebook is destroyed before the base class and its children, so the children's views
    // are taken out first and do not go down with it.
    if (tabView_) {
        for (const auto& child : children()) {
            if (child->isViewLoaded()) {
                tabView_->remove(child->view());
            }
        }
    }
}

Gtk::Notebook& TabViewController::tabView() {
    if (!tabView_) {
        // Made here rather than in the constructor, where the virtual call would not reach a
        // subclass's makeTabView.
        tabView_ = makeTabView();
    }
    return *tabView_;
}

std::unique_ptr<Gtk::Notebook> TabViewController::makeTabView() { return std::make_unique<Gtk::Notebook>(); }

Gtk::Widget& TabViewController::loadView() { return tabView(); }

void TabViewController::addTabViewItem(std::shared_ptr<ViewController> controller) {
    Gtk::Widget& page = controller->view();
    addChild(controller);
    callViewDidAppearWhenShown(controller);
    // The title is read once, at this moment; the label itself is managed by the notebook.
    auto* label = Gtk::make_managed<Gtk::Label>(controller->title());
    tabView().append_page(page, *label);
    // GTK does not switch to a page whose widget is hidden, so the page must be shown before it
    // can be selected.
    page.show();
    label->show();
}

int TabViewController::numberOfTabViewItems() const { return tabView_ ? tabView_->get_n_pages() : 0; }

int TabViewController::selectedTabViewItemIndex() const { return tabView_ ? tabView_->get_current_page() : -1; }

// GTK takes a negative index as the last page and ignores one past the end.
void TabViewController::setSelectedTabViewItemIndex(int index) { tabView().set_current_page(index); }

} // namespace platform
