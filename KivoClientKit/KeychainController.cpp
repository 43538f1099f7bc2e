/*
 * Looks up one internet password by server name and turns it into a Credential. The short form
 * hands the system keychain to the other, which does the work.
 */
#include "KivoClientKit/KeychainController.h"

#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/Text.h"

namespace kivo {

std::optional<Credential> KeychainController::serverCredentialsFor(const std::string& serverName) {
    return serverCredentialsFor(serverName, platform::Keychain::system());
}

std::optional<Credential> KeychainController::serverCredentialsFor(const std::string& serverName,
                                                                   platform::Keychain& keychain) {
    if (serverName.empty()) {
        return std::nullopt;
    }
    const platform::KeychainAnswer answer = keychain.findInternetPassword(serverName);
    if (answer.status != platform::KeychainStatus::success || !answer.item) {
        return std::nullopt;
    }
    const platform::KeychainItem& item = *answer.item;
    // The password is passed on as text, so a secret that is missing or not UTF-8 makes the item
    // unusable.
    if (!item.secret || !platform::Text::isValidUtf8(*item.secret)) {
        return std::nullopt;
    }
    if (!item.account) {
        return std::nullopt;
    }
    return Credential(*item.account, *item.secret);
}

} // namespace kivo
