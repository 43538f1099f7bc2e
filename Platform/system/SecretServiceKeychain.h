#pragma once
// The keychain on the Secret Service (libsecret): internet passwords are items of the desktop's
// network-password schema "org.gnome.keyring.NetworkPassword" (server, protocol, user, ...), the
// form in which the desktop's file manager saves a password for smb://<server>.
#include "Platform/system/Keychain.h"

namespace platform {

class SecretServiceKeychain : public Keychain {
public:
    KeychainAnswer findInternetPassword(const std::string& server) override;
};

} // namespace platform
