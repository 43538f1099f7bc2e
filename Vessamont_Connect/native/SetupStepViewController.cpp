#include "Vessamont_Connect/native/SetupStepViewController.h"

#include "Vessamont_Connect/native/FindServerViewController.h"

#include "Vessamont_Connect/native/SetupStyle.h"
#include "Vessamont_Connect/native/SetupViewController.h"

namespace vessamont {

SetupStepViewController::SetupStepViewController(SetupEnvironment environment)
    : environment_(std::move(environment)), table_(environment_.engine->availableNetworkServices()) {}

SetupStepViewController::~SetupStepViewController() = default;

std::shared_ptr<SetupViewController> SetupStepViewController::makeFrame() {
    return MainStoryboard::storyboard().instantiateController<SetupViewController>("SetupViewController");
}

Gtk::Widget& SetupStepViewController::loadView() {
    Gtk::Widget& content = loadContent();
    if (!frame_) {
        return content;
    }
    frame_->embedOwnersView(content);
    return frame_->view();
}

void SetupStepViewController::postStatus(const std::string& text) {
    environment_.notificationCenter->post(kNotificationUpdateSetupVcStatusLabel, this,
                                          platform::UserInfo{{kUserInfoSetupVcStatusLabel, text}});
}

void SetupStepViewController::presentHelp(const std::string& segueIdentifier) { performSegue(segueIdentifier); }

Gtk::Widget& SetupStepViewController::tableScroller() {
    if (scroller_.get_child() == nullptr) {
        scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        scroller_.set_min_content_height(4 * static_cast<int>(NetworkServiceTable::kRowHeight) + 4);
        scroller_.set_shadow_type(Gtk::SHADOW_NONE);
        scroller_.add(table_.tableView());
        SetupStyle::setBackgroundColor(scroller_, VessaMontColors::gray09());
    }
    return scroller_;
}

void SetupStepViewController::styleHeading(Gtk::Label& label, const std::string& text) {
    label.set_text(text);
    label.set_xalign(0.0);
    label.set_line_wrap(true);
    SetupStyle::setTextColor(label, VessaMontColors::gray85());
}

void SetupStepViewController::prepare(platform::StoryboardSegue& segue, const void*) {
    if (segue.identifier() != findServerSegueIdentifier()) {
        return;
    }
    if (auto destination = std::dynamic_pointer_cast<FindServerViewController>(segue.destinationController())) {
        destination->setFindAutomattically(false);
    }
}

} // namespace vessamont
