#pragma once
// A view controller whose view is a tab view: one tab per child controller (added by the tab segues
// of its scene when its view loads), labelled with the child's title. Main thread only.
#include <memory>

#include "Platform/desktop/ViewController.h"

namespace Gtk {
class Notebook;
}

namespace platform {

class TabViewController : public ViewController {
public:
    TabViewController();
    ~TabViewController() override;

    void addTabViewItem(std::shared_ptr<ViewController> controller);
    int numberOfTabViewItems() const;
    // -1 while there is no tab.
    int selectedTabViewItemIndex() const;
    void setSelectedTabViewItemIndex(int index);

    Gtk::Notebook& tabView();

protected:
    Gtk::Widget& loadView() override;
    // The tab view; a subclass may give a themed one.
    virtual std::unique_ptr<Gtk::Notebook> makeTabView();

private:
    std::unique_ptr<Gtk::Notebook> tabView_;
};

} // namespace platform
