/*
 * Puts the given text into a fresh modal alert and returns only when runModal() does.
 */
#include "Vessamont_Connect/shares/SpotlightAlert.h"

#include "Platform/desktop/ModalAlert.h"

namespace vessamont {

void SpotlightAlert::presentAlert(const std::string& messageText) {
    platform::ModalAlert alert;
    alert.messageText = messageText;
    alert.runModal();
}

} // namespace vessamont
