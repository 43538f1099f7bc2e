#pragma once
// The typed-address step: a network service and the fixed address it is to get. Find checks both,
// stores the service, the mode "ipa" and the address in the engine and goes to the run screen
// ("setupIpaToFindServer"). Its errors go to the frame's status line. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Vessamont_Connect/controls/KivoButton.h"
#include "Vessamont_Connect/controls/KivoTextField.h"
#include "Vessamont_Connect/native/SetupStepViewController.h"

namespace vessamont {

class SetupIpAddressViewController : public SetupStepViewController {
public:
    static constexpr const char* kDefaultIpAddress = "172.27.0.25";

    // A new step of the scene "SetupIpAddressViewController", shown inside a new wizard frame.
    static std::shared_ptr<SetupIpAddressViewController> instantiate();

    SetupIpAddressViewController();
    explicit SetupIpAddressViewController(SetupEnvironment environment);
    ~SetupIpAddressViewController() override;

    KivoTextField* ipaddressTextField() { return isViewLoaded() ? &ipaddressTextField_ : nullptr; }
    KivoButton* interfaceHelpButton() { return isViewLoaded() ? &interfaceHelpButton_ : nullptr; }
    KivoButton* portNumberHelpButton() { return isViewLoaded() ? &portNumberHelpButton_ : nullptr; }
    KivoButton* findServerButton() { return isViewLoaded() ? &findServerButton_ : nullptr; }

    void onFindServerClicked();
    void onIpAddressValueChanged();
    void applyIpAddress();

protected:
    Gtk::Widget& loadContent() override;
    const char* findServerSegueIdentifier() const override { return "setupIpaToFindServer"; }
    void viewDidLoad() override;

private:
    void fillAddressFromSelection();

    Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label heading_;
    Gtk::Label addressLabel_;
    KivoTextField ipaddressTextField_;
    KivoButton interfaceHelpButton_{"?"};
    KivoButton portNumberHelpButton_{"?"};
    KivoButton findServerButton_{"Find Vessamont"};
    sigc::connection focusOut_;
};

} // namespace vessamont
