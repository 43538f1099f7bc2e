#include "Vessamont_Connect/native/SetupDHCPViewController.h"

#include "Platform/StoryboardSegue.h"
#include "Vessamont_Connect/KivoInterfaceStrings.h"
#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/native/FindServerViewController.h"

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

    auto* tableRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    tableRow->pack_start(tableScroller(), true, true, 0);
    tableRow->pack_start(interfaceHelpButton_, false, false, 0);
    interfaceHelpButton_.set_valign(Gtk::ALIGN_START);
    interfaceHelpButton_.set_tooltip_text("Network settings");

    findServerButton_.set_size_request(200, 40);
    findServerButton_.set_halign(Gtk::ALIGN_CENTER);
    findServerButton_.set_margin_top(16);

    content_.pack_start(heading_, false, false, 0);
    content_.pack_start(*tableRow, false, false, 0);
    content_.pack_start(explanation_, false, false, 0);
    content_.pack_start(findServerButton_, false, false, 0);
    content_.show_all();

    findServerButton_.signal_clicked().connect([this] { onFindServerClicked(); });
    interfaceHelpButton_.signal_clicked().connect([this] { presentHelp("interfaceHelp"); });
    return content_;
}

void SetupDHCPViewController::viewDidLoad() {
    findServerButton_.addHoverArea();
    interfaceHelpButton_.addHoverArea();
    setAttributedTitle(findServerButton_, VessaMontColors::gray85(), TitleAlignment::centred);
    setAttributedTitle(interfaceHelpButton_, VessaMontColors::gray85(), TitleAlignment::centred);
    networkServicesTable().selectFirstRow();
}

void SetupDHCPViewController::onFindServerClicked() {
    if (!networkServicesTable().readSelection()) {
        postStatus(KivoInterfaceStrings::noSelectedInterface());
        return;
    }
    if (selectedNetworkService()->serviceName().empty()) {
        postStatus(KivoInterfaceStrings::noSelectedInterface());
        return;
    }
    auto& engine = *environment_.engine;
    engine.setDbxType(engine.dhcpKey);
    engine.setSelectedNetworkService(selectedNetworkService());
    performSegue("findServer");
}


} // namespace vessamont
