#pragma once
// The mode choice: automatic set-up (the run screen on its automatic path, through the segue
// "autoSetupToFindSever") or guided set-up (the tabs of the steps, in the same frame).
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Platform/desktop/ViewController.h"
#include "Vessamont_Connect/controls/KivoButtonNoBorder.h"

namespace vessamont {

class SetupSelectionViewController : public platform::ViewController {
public:
    static constexpr const char* kAutoSetupTooltip =
        "Selecting this option Vessmont will attempt to auto configure your connetion to the server";
    static constexpr const char* kGuidedSetupTooltip =
        "Selecting this option Vessamont will take you to a manual setup page where you can enter your setup "
        "informaiton";

    SetupSelectionViewController();

    KivoButtonNoBorder* autoSetup() { return isViewLoaded() ? &autoSetup_ : nullptr; }
    KivoButtonNoBorder* GuidedSetup() { return isViewLoaded() ? &guidedSetup_ : nullptr; }

    void prepare(platform::StoryboardSegue& segue, const void* sender) override;

protected:
    Gtk::Widget& loadView() override;
    void viewDidLoad() override;

private:
    Gtk::Box view_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label heading_;
    KivoButtonNoBorder autoSetup_{"Automatic Setup"};
    KivoButtonNoBorder guidedSetup_{"Guided Setup"};
};

} // namespace vessamont
