#include "Vessamont_Connect/native/TabViewController.h"

#include "Vessamont_Connect/controls/KivoTabView.h"

namespace vessamont {

void TabViewController::viewDidLoad() {
    platform::TabViewController::viewDidLoad();
    setSelectedTabViewItemIndex(serverFound_ ? 0 : 1);
}

std::unique_ptr<Gtk::Notebook> TabViewController::makeTabView() { return std::make_unique<KivoTabView>(); }

} // namespace vessamont
