/*
 * Builds the step in which the user picks the network service that is to use DHCP, and on Find
 * stores the choice in the engine before moving on. The table, the help and the check of the
 * selection come from SetupStepViewController; this class adds its texts, its buttons and the
 * mode.
 */
#include "Vessamont_Connect/native/SetupDHCPViewController.h"

#include "Platform/desktop/StoryboardSegue.h"

namespace vessamont {

std::shared_ptr<SetupDHCPViewController> SetupDHCPViewController::instantiate() {
    return instantiateInFrame<SetupDHCPViewController>("SetupDHCPViewController");
}

SetupDHCPViewController::SetupDHCPViewController() : SetupDHCPViewController(SetupEnvironment::current()) {}

SetupDHCPViewController::SetupDHCPViewController(SetupEnvironment environment)
    : SetupStepViewController(std::move(environment)) {
    setTitle("DHCP");
}

Gtk::Widget& SetupDHCPViewController::loadContent() {
    content_.set_spacing(10);
    content_.set_border_width(16);
    styleHeading(heading_, "Choose the network connection that faces your Vessamont");
    styleHeading(explanation_, "It takes its address from DHCP.");


    styleFindServerButton(findServerButton_);

    content_.pack_start(heading_, false, false, 0);
    content_.pack_start(tableRow(interfaceHelpButton_), false, false, 0);
    content_.pack_start(explanation_, false, false, 0);
    content_.pack_start(findServerButton_, false, false, 0);
    content_.show_all();

    findServerButton_.signal_clicked().connect([this] { onFindServerClicked(); });
    interfaceHelpButton_.signal_clicked().connect([this] { presentHelp("interfaceHelp"); });
    return content_;
}

void SetupDHCPViewController::viewDidLoad() {
    prepareButtons({&findServerButton_, &interfaceHelpButton_});
    // Preselects a row so that Find has a service without a click in the table; an empty table
    // stays without a selection.
    networkServicesTable().selectFirstRow();
}

void SetupDHCPViewController::onFindServerClicked() {
    const auto service = usableSelectedService();
    // Without a usable service neither the engine nor the screen changes.
    if (!service) {
        return;
    }
    auto& engine = *environment_.engine;
    // Mode and service are both stored before the segue, which brings up the run screen.
    engine.setDbxType(engine.dhcpKey);
    engine.setSelectedNetworkService(service);
    performSegue("findServer");
}


} // namespace vessamont
