#include "Vessamont_Connect/native/SetupSelectionViewController.h"

#include <gtkmm/cssprovider.h>

#include "Platform/desktop/StoryboardSegue.h"
#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/native/FindServerViewController.h"
#include "Vessamont_Connect/native/SetupStyle.h"

namespace vessamont {

SetupSelectionViewController::SetupSelectionViewController() { setTitle("Setup"); }

Gtk::Widget& SetupSelectionViewController::loadView() {
    view_.set_spacing(18);
    view_.set_valign(Gtk::ALIGN_CENTER);
    view_.set_halign(Gtk::ALIGN_CENTER);
    heading_.set_text("Set up the connection to your Vessamont");
    heading_.set_line_wrap(true);
    SetupStyle::setTextColor(heading_, VessaMontColors::gray85());
    for (auto* button : {&autoSetup_, &guidedSetup_}) {
        button->set_size_request(240, 48);
    }
    view_.pack_start(heading_, false, false, 0);
    view_.pack_start(autoSetup_, false, false, 0);
    view_.pack_start(guidedSetup_, false, false, 0);
    view_.show_all();

    // What the storyboard wires: automatic set-up to the run screen, guided set-up to the tabs.
    autoSetup_.signal_clicked().connect([this] { performSegue("autoSetupToFindSever", &autoSetup_); });
    guidedSetup_.signal_clicked().connect([this] { performSegue("guidedSetup", &guidedSetup_); });
    // The automatic set-up is the initial choice: Return takes it.
    autoSetup_.set_can_default(true);
    autoSetup_.signal_map().connect([this] {
        autoSetup_.grab_focus();
        autoSetup_.grab_default();
    });
    return view_;
}

void SetupSelectionViewController::viewDidLoad() {
    autoSetup_.addHoverArea();
    guidedSetup_.addHoverArea();
    setAttributedTitle(autoSetup_, VessaMontColors::gray85(), TitleAlignment::centred);
    setAttributedTitle(guidedSetup_, VessaMontColors::gray85(), TitleAlignment::centred);
    autoSetup_.set_tooltip_text(kAutoSetupTooltip);
    guidedSetup_.set_tooltip_text(kGuidedSetupTooltip);
    // The two choices read as buttons before the pointer reaches them: a panel-grey face with the
    // kit's rounded corners; the hover border comes on top.
    auto face = Gtk::CssProvider::create();
    face->load_from_data("* { background-color: " + VessaMontColors::gray22().css() +
                         "; background-image: none; border-radius: 8px; }");
    for (auto* button : {&autoSetup_, &guidedSetup_}) {
        button->get_style_context()->add_provider(face, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
}

void SetupSelectionViewController::prepare(platform::StoryboardSegue& segue, const void*) {
    if (segue.identifier() == "autoSetupToFindSever") {
        if (auto destination = std::dynamic_pointer_cast<FindServerViewController>(segue.destinationController())) {
            destination->setFindAutomattically(true);
        }
    }
}

} // namespace vessamont
