/*
 * Reuses the help sheet's text label for an error, with the text chosen afresh each time showText
 * runs.
 */
#include "Vessamont_Connect/native/ErrorSheetViewController.h"

namespace vessamont {

ErrorSheetViewController::ErrorSheetViewController() : SetupHelpSheet("", "Dismiss") {}

void ErrorSheetViewController::viewDidLoad() {
    SetupHelpSheet::viewDidLoad();
    showText();
}

// Written again here, so a text set after loading but before appearing is still shown.
void ErrorSheetViewController::viewDidAppear() { showText(); }

void ErrorSheetViewController::showText() {
    if (Gtk::Label* label = errorMessage()) {
        label->set_text(errorMessageText_.empty() ? std::string(kGeneralError) : errorMessageText_);
    }
}

void ErrorSheetViewController::onDimissClicked() { dismissSheet(); }

void ErrorSheetViewController::dismissSheet() { dismiss(); }

} // namespace vessamont
