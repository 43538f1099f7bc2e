#pragma once
// The run screen, "Configuring your connection": when it first appears it keeps the popover open,
// runs the configuration (manual) or the automatic set-up on the user-initiated global queue, shows
// the engine's progress texts, and at the end puts the home view back into the popover and lets
// outside clicks close it again. The end of a run does not depend on the screen: the hold is always
// released, and the home view is put back only while the screen is still the popover's content.
#include <memory>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "Platform/desktop/ViewController.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Vessamont_Connect/native/SetupEnvironment.h"

namespace vessamont {

class FindServerViewController : public platform::ViewController {
public:
    static constexpr const char* kConfiguringText = "Configuring your connection";
    static constexpr const char* kLoadingText = "Loading Vessamont data";

    FindServerViewController();
    explicit FindServerViewController(SetupEnvironment environment);
    ~FindServerViewController() override;

    Gtk::Label* informationTextField() { return isViewLoaded() ? &informationTextField_ : nullptr; }
    Gtk::Label* messageTextField() { return isViewLoaded() ? &messageTextField_ : nullptr; }

    bool findAutomattically() const { return findAutomattically_; }
    void setFindAutomattically(bool value) { findAutomattically_ = value; }

    // Starts the run at the first appearance only: reopening the popover shows the screen again
    // without a second run.
    void viewDidAppear() override;
    bool hasStartedRun() const { return runStarted_; }

    // The handler of the engine's progress posts; any thread.
    void didReceiveConfigurationProgressNotification(const platform::Notification& notification);
    // Puts a non-empty text into the message line on the main queue; any thread.
    void showMessage(const std::string& text);

    // What a run needs after its screen may be gone.
    struct Run;

protected:
    Gtk::Widget& loadView() override;
    void viewDidLoad() override;

private:
    static void showMessage(const std::weak_ptr<FindServerViewController>& screen, const std::string& text);
    static void configureManually(const std::shared_ptr<Run>& run);
    static void configureAutomatically(const std::shared_ptr<Run>& run);
    static void finishSetup(const std::shared_ptr<Run>& run);
    static void finishSetupWithoutConfiguration(const std::shared_ptr<Run>& run);
    std::weak_ptr<FindServerViewController> weakSelf();

    SetupEnvironment environment_;
    bool findAutomattically_ = false;
    bool runStarted_ = false;
    Gtk::Box view_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Spinner spinner_;
    Gtk::Label messageTextField_;
    Gtk::Label informationTextField_;
    platform::Observation progressObservation_;
};

} // namespace vessamont
