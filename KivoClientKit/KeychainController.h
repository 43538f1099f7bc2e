#pragma once
// Reads the SMB credentials that the user saved in the keychain for the server alias. Only reads:
// nothing here adds, changes or deletes keychain items.
#include <optional>
#include <string>

#include "KivoClientKit/Credential.h"
#include "Platform/system/Keychain.h"

namespace kivo {

class KeychainController {
public:
    // The account and password of the first internet password whose server is `serverName`; none
    // when there is no usable item. Synchronous; logs nothing.
    static std::optional<Credential> serverCredentialsFor(const std::string& serverName);
    // The same lookup in the given keychain.
    static std::optional<Credential> serverCredentialsFor(const std::string& serverName,
                                                          platform::Keychain& keychain);
};

} // namespace kivo
