/*
 * Stacks the tabs of the base controller above a status line in one box. loadView makes the box
 * and the status line and takes the tabs from the base; viewDidLoad colours the tab titles, and
 * the destructor takes the tab view out again.
 */
#include "Vessamont_Connect/native/NativePanesViewController.h"

#include <gtkmm/label.h>
#include <gtkmm/notebook.h>

#include "Vessamont_Connect/controls/KivoTabView.h"
#include "Vessamont_Connect/controls/VessaMontColors.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"

namespace vessamont {

NativePanesViewController::NativePanesViewController(std::shared_ptr<platform::NotificationCenter> center)
    : center_(std::move(center)) {
    VessaMontColors::installStyleSheet();
}

NativePanesViewController::~NativePanesViewController() {
    // The tab view belongs to the base, which takes the panes out of it: it leaves this box first.
    if (view_) {
        view_->remove(tabView());
    }
}

std::shared_ptr<NativePanesViewController> NativePanesViewController::instantiate() {
    return MainStoryboard::storyboard().instantiateController<NativePanesViewController>("NativePanes");
}

void NativePanesViewController::viewDidLoad() {
    // The tabs' titles in the screens' text colour.
    Gtk::Notebook& tabs = tabView();
    for (int i = 0; i < tabs.get_n_pages(); ++i) {
        // A tab whose label is a widget of another kind, or that has none, gives null here and
        // keeps its own look.
        if (auto* title = dynamic_cast<Gtk::Label*>(tabs.get_tab_label(*tabs.get_nth_page(i)))) {
            setTextColor(*title, VessaMontColors::gray85());
        }
    }
}

std::unique_ptr<Gtk::Notebook> NativePanesViewController::makeTabView() { return std::make_unique<KivoTabView>(); }

Gtk::Widget& NativePanesViewController::loadView() {
    // The box and the status line are made here, not in the constructor, so statusLine() may be
    // called only once the view has been loaded.
    view_ = std::make_unique<KivoView>();
    statusLine_ = std::make_unique<StatusLine>(center_);
    view_->set_orientation(Gtk::ORIENTATION_VERTICAL);
    view_->set_spacing(6);
    view_->set_size_request(440, -1);
    statusLine_->set_margin_start(14);
    statusLine_->set_margin_end(14);
    statusLine_->set_margin_bottom(8);
    view_->pack_start(TabViewController::loadView(), Gtk::PACK_EXPAND_WIDGET);
    view_->pack_end(*statusLine_, Gtk::PACK_SHRINK);
    view_->show_all();
    return *view_;
}

} // namespace vessamont
