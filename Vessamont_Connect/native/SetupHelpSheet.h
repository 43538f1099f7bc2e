#pragma once
// The common part of the wizard's sheets: a dark pane with a text, the sheet's own controls and a
// Close button that dismisses the sheet. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Platform/desktop/ViewController.h"
#include "Vessamont_Connect/controls/KivoButton.h"

namespace vessamont {

class SetupHelpSheet : public platform::ViewController {
public:
    KivoButton* closeButton() { return isViewLoaded() ? &closeButton_ : nullptr; }
    Gtk::Label* textLabel() { return isViewLoaded() ? &text_ : nullptr; }

protected:
    explicit SetupHelpSheet(std::string text, const std::string& closeTitle = "Close");
    // The Close button's action: the sheet dismisses itself.
    virtual void onCloseClicked() { dismiss(); }
    Gtk::Widget& loadView() override;
    void viewDidLoad() override;
    // Where a sheet puts its own controls, above the Close button.
    Gtk::Box& controls() { return controls_; }

private:
    std::string initialText_;
    Gtk::Box view_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label text_;
    Gtk::Box controls_{Gtk::ORIENTATION_VERTICAL};
    KivoButton closeButton_;
};

} // namespace vessamont
