/*
 * Takes a network service and a typed address and hands both to the engine before the run screen
 * opens. Selecting a row fills the field from the engine's address for that service; Return and
 * loss of focus store the field's text, and Find checks service and text before it stores them and
 * performs the segue. The table, the status texts and the optional frame come from the base class.
 */
#include "Vessamont_Connect/native/SetupIpAddressViewController.h"

#include "KivoClientKit/IPAddress.h"
#include "Platform/desktop/StoryboardSegue.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/native/FindServerViewController.h"
#include "Vessamont_Connect/native/SetupStyle.h"
#include "Vessamont_Connect/shell/KivoInterfaceStrings.h"

namespace vessamont {

std::shared_ptr<SetupIpAddressViewController> SetupIpAddressViewController::instantiate() {
    return instantiateInFrame<SetupIpAddressViewController>("SetupIpAddressViewController");
}

SetupIpAddressViewController::SetupIpAddressViewController()
    : SetupIpAddressViewController(SetupEnvironment::current()) {}

SetupIpAddressViewController::SetupIpAddressViewController(SetupEnvironment environment)
    : SetupStepViewController(std::move(environment)) {
    setTitle("Fixed Address");
}

// Members are destroyed after this body, so the handler, which reads the field and the engine, has
// to be cut here while both are still whole.
SetupIpAddressViewController::~SetupIpAddressViewController() {
    // A field taken down while focused stores nothing.
    focusOut_.disconnect();
}

Gtk::Widget& SetupIpAddressViewController::loadContent() {
    content_.set_spacing(10);
    content_.set_border_width(16);
    styleHeading(heading_, "Choose the network connection that faces your Vessamont");
    styleHeading(addressLabel_, "IP address for this connection");


    auto* fieldRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    fieldRow->pack_start(ipaddressTextField_, true, true, 0);
    fieldRow->pack_start(portNumberHelpButton_, false, false, 0);
    portNumberHelpButton_.set_tooltip_text("About the address");
    setAccessibleName(portNumberHelpButton_, "Help with the address");
    setAccessibleName(ipaddressTextField_, "IP address for this connection");

    styleFindServerButton(findServerButton_);

    content_.pack_start(heading_, false, false, 0);
    content_.pack_start(tableRow(interfaceHelpButton_), false, false, 0);
    content_.pack_start(addressLabel_, false, false, 0);
    content_.pack_start(*fieldRow, false, false, 0);
    content_.pack_start(findServerButton_, false, false, 0);
    content_.show_all();

    findServerButton_.signal_clicked().connect([this] { onFindServerClicked(); });
    ipaddressTextField_.signal_activate().connect([this] { onIpAddressValueChanged(); });
    // Returning false leaves the focus event unhandled, so it goes on to whatever else listens for
    // it.
    focusOut_ = ipaddressTextField_.signal_focus_out_event().connect([this](GdkEventFocus*) {
        onIpAddressValueChanged();
        return false;
    });
    interfaceHelpButton_.signal_clicked().connect([this] { presentHelp("interfaceHelp"); });
    portNumberHelpButton_.signal_clicked().connect([this] { presentHelp("portNumberHelp"); });
    networkServicesTable().setSelectionDidChange([this] { fillAddressFromSelection(); });
    return content_;
}

void SetupIpAddressViewController::viewDidLoad() {
    prepareButtons({&findServerButton_, &portNumberHelpButton_, &interfaceHelpButton_});
    networkServicesTable().selectFirstRow();
    SetupStyle::setBackgroundColor(ipaddressTextField_, VessaMontColors::gray22());
    SetupStyle::setTextColor(ipaddressTextField_, VessaMontColors::gray85());
    // Called directly so that the first fill does not depend on selectFirstRow reporting a change.
    fillAddressFromSelection();
}

void SetupIpAddressViewController::fillAddressFromSelection() {
    if (!networkServicesTable().readSelection()) {
        return;
    }
    const std::string address =
        environment_.engine->networkServiceIpAddress(selectedNetworkService()->serviceName());
    ipaddressTextField_.set_text(kivo::IPAddress::validIpAddress(address) ? address : kDefaultIpAddress);
}

void SetupIpAddressViewController::onIpAddressValueChanged() { applyIpAddress(); }

// Sets the mode together with the address, so the engine is told which kind of set-up the address
// belongs to. An empty field changes neither: clearing the text and leaving the field keeps what
// the engine had.
void SetupIpAddressViewController::applyIpAddress() {
    const std::string text = ipaddressTextField_.get_text();
    if (text.empty()) {
        return;
    }
    auto& engine = *environment_.engine;
    engine.setDbxType(engine.kIpaKey);
    engine.setClientIpAddress(text);
}

// The checks run in order (service, empty text, form of the address) and the first that fails
// posts its own status text and ends the click, so the run screen is not opened. With a service
// selected and an empty field, for example, the user sees the noIpAddressEntered text.
void SetupIpAddressViewController::onFindServerClicked() {
    const auto service = usableSelectedService();
    if (!service) {
        return;
    }
    const std::string text = ipaddressTextField_.get_text();
    if (text.empty()) {
        postStatus(KivoInterfaceStrings::noIpAddressEntered());
        return;
    }
    if (!kivo::IPAddress::validIpAddress(text)) {
        postStatus(KivoInterfaceStrings::invalidIpAddress());
        return;
    }
    environment_.engine->setSelectedNetworkService(service);
    // An address filled in from the selection may never have passed through Return or a loss of
    // focus, so it is stored here, ahead of the segue to the run screen.
    applyIpAddress();
    performSegue("setupIpaToFindServer");
}


} // namespace vessamont
