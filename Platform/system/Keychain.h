#pragma once
// The keychain as the system uses it: one stored internet password found by its server attribute.
#include <optional>
#include <string>

namespace platform {

enum class KeychainStatus { success, itemNotFound, failure };

struct KeychainItem {
    std::optional<std::string> account; // none when the item has no account attribute
    std::optional<std::string> secret;  // the secret's raw bytes; none when it could not be read
};

struct KeychainAnswer {
    KeychainStatus status = KeychainStatus::failure;
    std::optional<KeychainItem> item; // set with success
};

class Keychain {
public:
    virtual ~Keychain() = default;
    // Finds one internet password whose server attribute equals `server` (nothing else narrows
    // the match); where several match, the service picks one. Blocks until the service answers.
    virtual KeychainAnswer findInternetPassword(const std::string& server) = 0;

    // The session's keychain (the Secret Service on Linux).
    static Keychain& system();
};

} // namespace platform
