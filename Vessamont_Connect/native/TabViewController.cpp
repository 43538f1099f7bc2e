#include "Vessamont_Connect/native/TabViewController.h"

#include <gtkmm/notebook.h>

#include "Vessamont_Connect/controls/KivoTabView.h"
#include "Vessamont_Connect/native/SetupStyle.h"

namespace vessamont {

void TabViewController::viewDidLoad() {
    platform::TabViewController::viewDidLoad();
    // The tab titles in the palette's text grey, readable on the panel grey.
    for (const auto& child : children()) {
        if (Gtk::Widget* label = tabView().get_tab_label(child->view())) {
            SetupStyle::setTextColor(*label, VessaMontColors::gray85());
        }
    }
    setSelectedTabViewItemIndex(serverFound_ ? 0 : 1);
}

std::unique_ptr<Gtk::Notebook> TabViewController::makeTabView() { return std::make_unique<KivoTabView>(); }

} // namespace vessamont
