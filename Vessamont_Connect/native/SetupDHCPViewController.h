#pragma once
// The DHCP step: the network service that is to take its address from DHCP. Find stores the mode
// "dhcp" and the service in the engine and goes to the run screen ("findServer"). Its error goes to
// the frame's status line. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Vessamont_Connect/controls/KivoButton.h"
#include "Vessamont_Connect/native/SetupStepViewController.h"

namespace vessamont {

class SetupDHCPViewController : public SetupStepViewController {
public:
    // A new step of the scene "SetupDHCPViewController", shown inside a new wizard frame.
    static std::shared_ptr<SetupDHCPViewController> instantiate();

    SetupDHCPViewController();
    explicit SetupDHCPViewController(SetupEnvironment environment);

    KivoButton* interfaceHelpButton() { return isViewLoaded() ? &interfaceHelpButton_ : nullptr; }
    KivoButton* findServerButton() { return isViewLoaded() ? &findServerButton_ : nullptr; }

    void onFindServerClicked();

protected:
    Gtk::Widget& loadContent() override;
    const char* findServerSegueIdentifier() const override { return "findServer"; }
    void viewDidLoad() override;

private:
    Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label heading_;
    Gtk::Label explanation_;
    KivoButton interfaceHelpButton_{"?"};
    KivoButton findServerButton_{"Find Vessamont"};
};

} // namespace vessamont
