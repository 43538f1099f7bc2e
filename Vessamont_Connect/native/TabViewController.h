#pragma once
// The guided set-up's tabs: "Fixed Address", "User Number" and "DHCP" (its tab segues), on the
// kit's tab view. It opens on the first tab when serverFound is true, else on the second; nothing
// sets serverFound, so it opens on "User Number".
#include "Platform/desktop/TabViewController.h"

namespace vessamont {

class TabViewController : public platform::TabViewController {
public:
    TabViewController() = default;

    bool serverFound() const { return serverFound_; }
    void setServerFound(bool value) { serverFound_ = value; }

protected:
    void viewDidLoad() override;
    std::unique_ptr<Gtk::Notebook> makeTabView() override;

private:
    bool serverFound_ = false;
};

} // namespace vessamont
