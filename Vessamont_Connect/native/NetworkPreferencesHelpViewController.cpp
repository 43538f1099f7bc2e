/*
 * Adds a button to the shared help sheet that asks the environment to open the network settings. A
 * failed start leads to an alert, if the environment has one, with details built from the
 * workspace's list of programs.
 */
#include "Vessamont_Connect/native/NetworkPreferencesHelpViewController.h"

#include "Platform/network/Workspace.h"
#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/shell/HomeViewController.h"

namespace vessamont {

NetworkPreferencesHelpViewController::NetworkPreferencesHelpViewController()
    : NetworkPreferencesHelpViewController(SetupEnvironment::current()) {}

NetworkPreferencesHelpViewController::NetworkPreferencesHelpViewController(SetupEnvironment environment)
    : SetupHelpSheet("The list shows the network connections of this computer. Choose the one whose cable "
                     "leads to your Vessamont. To look at the connections or change them by hand, open "
                     "the network settings."),
      environment_(std::move(environment)) {}

Gtk::Widget& NetworkPreferencesHelpViewController::loadView() {
    // The base view comes first, and the button then goes into the controls box; it is shown on
    // its own because it is added after that view was built.
    Gtk::Widget& view = SetupHelpSheet::loadView();
    openButton_.set_size_request(220, 36);
    openButton_.set_halign(Gtk::ALIGN_CENTER);
    controls().pack_start(openButton_, false, false, 0);
    openButton_.show();
    openButton_.signal_clicked().connect([this] { onOpenNetworkPreferencesClicked(); });
    return view;
}

void NetworkPreferencesHelpViewController::viewDidLoad() {
    SetupHelpSheet::viewDidLoad();
    openButton_.addHoverArea();
    setAttributedTitle(openButton_, VessaMontColors::gray85(), TitleAlignment::centred);
}

void NetworkPreferencesHelpViewController::onOpenNetworkPreferencesClicked() { openNetworkPreferences(); }

void NetworkPreferencesHelpViewController::openNetworkPreferences() {
    // An unset function counts as a failed start, so the alert can still appear.
    const bool started = environment_.openNetworkPreferences && environment_.openNetworkPreferences();
    if (!started && environment_.showAlert) {
        // What was tried and how to get a program, under the failure itself.
        const std::string text = HomeViewController::networkSettingsFailure(platform::Workspace::networkSettingsPrograms());
        // The alert has its own title, so the first line is dropped: for a text of the lines A, B
        // and C, the break is found at 1 and substr(2) leaves B and C. A text of one line leaves
        // the details empty.
        const auto firstLine = text.find('\n');
        environment_.showAlert(kOpenFailed, firstLine == std::string::npos ? "" : text.substr(firstLine + 1));
    }
}

} // namespace vessamont
