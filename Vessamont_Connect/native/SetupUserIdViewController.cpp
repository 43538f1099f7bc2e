/*
 * Takes a network service and a user number and hands both to the engine before the run screen
 * opens. Selecting a row fills the field with the third octet of that service's address; Return
 * and loss of focus store the number if it is in range. Find checks the service and the number,
 * logs and stores the service, applies the number and performs the segue. userNumber is the one
 * place that decides which numbers count.
 */
#include "Vessamont_Connect/native/SetupUserIdViewController.h"

#include "KivoClientKit/IPAddress.h"
#include "Platform/desktop/StoryboardSegue.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/native/FindServerViewController.h"
#include "Vessamont_Connect/native/SetupStyle.h"
#include "Vessamont_Connect/shell/KivoInterfaceStrings.h"

namespace vessamont {

std::shared_ptr<SetupUserIdViewController> SetupUserIdViewController::instantiate() {
    return instantiateInFrame<SetupUserIdViewController>("SetupUserIdViewController");
}

SetupUserIdViewController::SetupUserIdViewController() : SetupUserIdViewController(SetupEnvironment::current()) {}

SetupUserIdViewController::SetupUserIdViewController(SetupEnvironment environment)
    : SetupStepViewController(std::move(environment)) {
    setTitle("User Number");
}

// Members are destroyed after this body, so the handler, which reads the field and the engine, has
// to be cut here while both are still whole.
SetupUserIdViewController::~SetupUserIdViewController() {
    // A field taken down while focused stores nothing.
    focusOut_.disconnect();
}

// Both bounds are inclusive: "1" and "255" give their numbers, while "0" and "256" give nothing,
// as does text the formatter cannot read as a number. Storing and the range error both rest on
// this, so a changed limit also needs the label and the error text changed.
std::optional<std::int64_t> SetupUserIdViewController::userNumber(const std::string& text) {
    const auto number = NumericOnlyFormatter::number(text);
    if (!number || *number < 1 || *number > 255) {
        return std::nullopt;
    }
    return number;
}

Gtk::Widget& SetupUserIdViewController::loadContent() {
    content_.set_spacing(10);
    content_.set_border_width(16);
    styleHeading(heading_, "Choose the network connection that faces your Vessamont");
    styleHeading(numberLabel_, "Your user number (1 to 255)");


    auto* fieldRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    fieldRow->pack_start(userIdTextField_, true, true, 0);
    fieldRow->pack_start(portNumberHelp_, false, false, 0);
    portNumberHelp_.set_tooltip_text("About the user number");
    setAccessibleName(portNumberHelp_, "Help with the user number");
    setAccessibleName(userIdTextField_, "Your user number (1 to 255)");

    styleFindServerButton(findServerButton_);

    content_.pack_start(heading_, false, false, 0);
    content_.pack_start(tableRow(helpButton_), false, false, 0);
    content_.pack_start(numberLabel_, false, false, 0);
    content_.pack_start(*fieldRow, false, false, 0);
    content_.pack_start(findServerButton_, false, false, 0);
    content_.show_all();

    findServerButton_.signal_clicked().connect([this] { onFindVessamontClicked(); });
    userIdTextField_.signal_activate().connect([this] { onUserIdValueChanged(); });
    // Returning false leaves the focus event unhandled, so it goes on to whatever else listens for
    // it.
    focusOut_ = userIdTextField_.signal_focus_out_event().connect([this](GdkEventFocus*) {
        onUserIdValueChanged();
        return false;
    });
    helpButton_.signal_clicked().connect([this] { presentHelp("interfaceHelp"); });
    portNumberHelp_.signal_clicked().connect([this] { presentHelp("portNumberHelp"); });
    networkServicesTable().setSelectionDidChange([this] { fillUserIdFromSelection(); });
    return content_;
}

void SetupUserIdViewController::viewDidLoad() {
    prepareButtons({&findServerButton_, &helpButton_, &portNumberHelp_});
    networkServicesTable().selectFirstRow();
    SetupStyle::setBackgroundColor(userIdTextField_, VessaMontColors::gray22());
    SetupStyle::setTextColor(userIdTextField_, VessaMontColors::gray85());
    // Called directly so that the first fill does not depend on selectFirstRow reporting a change.
    fillUserIdFromSelection();
    formatter_.attach(userIdTextField_);
}

void SetupUserIdViewController::fillUserIdFromSelection() {
    if (!networkServicesTable().readSelection()) {
        return;
    }
    const std::string address =
        environment_.engine->networkServiceIpAddress(selectedNetworkService()->serviceName());
    userIdTextField_.set_text(kivo::IPAddress::ipAddressThirdOctet(address).value_or("0"));
}

void SetupUserIdViewController::onUserIdValueChanged() { applyUserId(); }

// Mode and number are set together or not at all: when userNumber gives nothing, the engine keeps
// the mode and number it had.
void SetupUserIdViewController::applyUserId() {
    const auto number = userNumber(userIdTextField_.get_text());
    if (!number) {
        return; // empty, or a number no address can take
    }
    auto& engine = *environment_.engine;
    engine.setDbxType(engine.kUserIdKey);
    engine.setUserNumber(*number);
}

void SetupUserIdViewController::onFindVessamontClicked() {
    const auto service = usableSelectedService();
    if (!service) {
        return;
    }
    const std::string text = userIdTextField_.get_text();
    // Text such as "300" stops here with the range error, before the service is logged or stored.
    if (!text.empty() && !userNumber(text)) {
        postStatus(kUserNumberOutOfRange);
        return;
    }
    environment_.logger->addTextToLogFile("Selected interface: " + service->description());
    environment_.engine->setSelectedNetworkService(service);
    // A number filled in from the selection may never have passed through Return or a loss of
    // focus, so it is applied here, ahead of the segue to the run screen.
    applyUserId();
    performSegue("userIdToFindServer");
}


} // namespace vessamont
