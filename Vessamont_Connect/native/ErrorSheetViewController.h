#pragma once
// A sheet that shows one error text ("General Error" while none is given) and closes itself with
// its dismiss button. Main thread.
#include <string>

#include "Vessamont_Connect/native/SetupHelpSheet.h"

namespace vessamont {

class ErrorSheetViewController : public SetupHelpSheet {
public:
    static constexpr const char* kGeneralError = "General Error";

    ErrorSheetViewController();

    Gtk::Label* errorMessage() { return textLabel(); }
    const std::string& errorMessageText() const { return errorMessageText_; }
    // Set before the sheet is shown.
    void setErrorMessageText(std::string text) { errorMessageText_ = std::move(text); }

    void onDimissClicked();
    void dismissSheet();
    void viewDidAppear() override;

protected:
    void viewDidLoad() override;
    void onCloseClicked() override { onDimissClicked(); }

private:
    void showText();

    std::string errorMessageText_;
};

} // namespace vessamont
