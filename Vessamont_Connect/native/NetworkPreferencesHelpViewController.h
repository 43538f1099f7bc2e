#pragma once
// Help on the network services, with a button that opens the desktop's network settings so that
// the user can look at or change them by hand. When nothing could be started, one alert says so and
// the pane stays. Main thread.
#include "Vessamont_Connect/native/SetupEnvironment.h"
#include "Vessamont_Connect/native/SetupHelpSheet.h"

namespace vessamont {

class NetworkPreferencesHelpViewController : public SetupHelpSheet {
public:
    static constexpr const char* kOpenFailed = "The network settings could not be opened.";

    NetworkPreferencesHelpViewController();
    explicit NetworkPreferencesHelpViewController(SetupEnvironment environment);

    KivoButton* openButton() { return isViewLoaded() ? &openButton_ : nullptr; }

    void onOpenNetworkPreferencesClicked();
    void openNetworkPreferences();

protected:
    Gtk::Widget& loadView() override;
    void viewDidLoad() override;

private:
    SetupEnvironment environment_;
    KivoButton openButton_{"Open Network Settings"};
};

} // namespace vessamont
