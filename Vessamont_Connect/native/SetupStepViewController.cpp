/*
 * Gives the set-up steps their common view building, status posting and hand-over to the run
 * screen. loadView asks the derived step for its content and, when instantiateInFrame has given
 * the step a frame, embeds the content there and returns the frame's view instead. Derived steps
 * place the shared table through tableRow and get its selection through usableSelectedService
 * before they store anything on a Find click.
 */
#include "Vessamont_Connect/native/SetupStepViewController.h"

#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/native/FindServerViewController.h"
#include "Vessamont_Connect/native/SetupStyle.h"
#include "Vessamont_Connect/native/SetupViewController.h"
#include "Vessamont_Connect/shell/KivoInterfaceStrings.h"

namespace vessamont {

// environment_ is declared before table_, so it is already filled when the table asks its engine
// for the services; swapping the two members would read an unset engine. The engine must not be
// null.
SetupStepViewController::SetupStepViewController(SetupEnvironment environment)
    : environment_(std::move(environment)), table_(environment_.engine->availableNetworkServices()) {}

SetupStepViewController::~SetupStepViewController() = default;

std::shared_ptr<SetupViewController> SetupStepViewController::makeFrame() {
    return MainStoryboard::storyboard().instantiateController<SetupViewController>("SetupViewController");
}

// frame_ has to be set before this runs, since the choice between the bare content and the framed
// view is made here.
Gtk::Widget& SetupStepViewController::loadView() {
    Gtk::Widget& content = loadContent();
    // The step's own deep-grey fill: it looks the same alone in its frame and inside the guided tabs.
    VessaMontColors::installStyleSheet();
    content.get_style_context()->add_class("home-content-view");
    if (!frame_) {
        return content;
    }
    frame_->embedOwnersView(content);
    return frame_->view();
}

// The text travels in the user info, with the step as sender. Posting on the environment's own
// centre means an installed test environment receives it too.
void SetupStepViewController::postStatus(const std::string& text) {
    environment_.notificationCenter->post(kNotificationUpdateSetupVcStatusLabel, this,
                                          platform::UserInfo{{kUserInfoSetupVcStatusLabel, text}});
}

void SetupStepViewController::presentHelp(const std::string& segueIdentifier) { performSegue(segueIdentifier); }

// Call it once per step: the scroller and the table are single members and can sit in only one
// row. The returned row is managed, so the container it is packed into owns it.
Gtk::Widget& SetupStepViewController::tableRow(KivoButton& interfaceHelpButton) {
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // Room for four rows and 4 pixels more. A row height of 24, for instance, would give 4 * 24 +
    // 4 = 100; longer lists scroll vertically.
    scroller_.set_min_content_height(4 * static_cast<int>(NetworkServiceTable::kRowHeight) + 4);
    scroller_.set_shadow_type(Gtk::SHADOW_NONE);
    scroller_.add(table_.tableView());
    SetupStyle::setBackgroundColor(scroller_, VessaMontColors::gray09());

    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    row->pack_start(scroller_, true, true, 0);
    row->pack_start(interfaceHelpButton, false, false, 0);
    interfaceHelpButton.set_valign(Gtk::ALIGN_START);
    interfaceHelpButton.set_tooltip_text("Network settings");
    setAccessibleName(interfaceHelpButton, "Help with network connections");
    setAccessibleName(table_.tableView(), "Network connections");
    return *row;
}

void SetupStepViewController::styleFindServerButton(KivoButton& button) {
    button.set_size_request(200, 40);
    button.set_halign(Gtk::ALIGN_CENTER);
    button.set_margin_top(16);
}

void SetupStepViewController::prepareButtons(std::initializer_list<KivoButton*> buttons) {
    for (KivoButton* button : buttons) {
        button->addHoverArea();
    }
    for (KivoButton* button : buttons) {
        setAttributedTitle(*button, VessaMontColors::gray85(), TitleAlignment::centred);
    }
}

// Returns null after posting the status text, so a caller has only to stop. readSelection is
// tested first because the service may be dereferenced only once it succeeds. A service with an
// empty name counts as no selection; the steps look up addresses by that name.
std::shared_ptr<kivo::NetworkService> SetupStepViewController::usableSelectedService() {
    if (!networkServicesTable().readSelection() || selectedNetworkService()->serviceName().empty()) {
        postStatus(KivoInterfaceStrings::noSelectedInterface());
        return nullptr;
    }
    return selectedNetworkService();
}

void SetupStepViewController::styleHeading(Gtk::Label& label, const std::string& text) {
    label.set_text(text);
    label.set_xalign(0.0);
    label.set_line_wrap(true);
    SetupStyle::setTextColor(label, VessaMontColors::gray85());
}

// Runs for the help segues as well, which the identifier test lets pass untouched. For the step's
// own segue it switches the run screen off its automatic path, the opposite of what the mode
// choice does. A destination of another type is left alone.
void SetupStepViewController::prepare(platform::StoryboardSegue& segue, const void*) {
    if (segue.identifier() != findServerSegueIdentifier()) {
        return;
    }
    if (auto destination = std::dynamic_pointer_cast<FindServerViewController>(segue.destinationController())) {
        destination->setFindAutomattically(false);
    }
}

} // namespace vessamont
