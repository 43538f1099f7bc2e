#pragma once
// The Spotlight controller's error alert as the application shows it: a modal alert with one button,
// in front of the popover; the calling worker waits until the user dismisses it.
#include "KivoClientKit/SpotlightAlertPresenter.h"

namespace vessamont {

class SpotlightAlert : public kivo::SpotlightAlertPresenter {
public:
    void presentAlert(const std::string& messageText) override;
};

} // namespace vessamont
