#pragma once
// The user-number step: a network service and the user number n that gives it the fixed address
// 172.27.n.25. The number is 1 to 255: outside that range nothing is stored and find shows the
// range error. Find stores the service, the mode "userId" and the number in the engine and goes to
// the run screen ("userIdToFindServer"). Its errors go to the frame's status line. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Vessamont_Connect/controls/KivoButton.h"
#include "Vessamont_Connect/controls/KivoTextField.h"
#include "Vessamont_Connect/controls/NumericOnlyFormatter.h"
#include "Vessamont_Connect/native/SetupStepViewController.h"

namespace vessamont {

class SetupUserIdViewController : public SetupStepViewController {
public:
    static constexpr const char* kUserNumberOutOfRange = "Error the user number must be between 1 and 255";

    // A new step of the scene "SetupUserIdViewController", shown inside a new wizard frame.
    static std::shared_ptr<SetupUserIdViewController> instantiate();

    SetupUserIdViewController();
    explicit SetupUserIdViewController(SetupEnvironment environment);
    ~SetupUserIdViewController() override;

    KivoTextField* userIdTextField() { return isViewLoaded() ? &userIdTextField_ : nullptr; }
    KivoButton* helpButton() { return isViewLoaded() ? &helpButton_ : nullptr; }
    KivoButton* portNumberHelp() { return isViewLoaded() ? &portNumberHelp_ : nullptr; }
    KivoButton* findServerButton() { return isViewLoaded() ? &findServerButton_ : nullptr; }

    void onUserIdValueChanged();
    void onFindVessamontClicked();
    void applyUserId();

    // The user number the field's text stands for, when it is one the address can take.
    static std::optional<std::int64_t> userNumber(const std::string& text);

protected:
    Gtk::Widget& loadContent() override;
    const char* findServerSegueIdentifier() const override { return "userIdToFindServer"; }
    void viewDidLoad() override;

private:
    void fillUserIdFromSelection();

    Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label heading_;
    Gtk::Label numberLabel_;
    KivoTextField userIdTextField_;
    KivoButton helpButton_{"?"};
    KivoButton portNumberHelp_{"?"};
    KivoButton findServerButton_{"Find Vessamont"};
    NumericOnlyFormatter formatter_;
    sigc::connection focusOut_;
};

} // namespace vessamont
