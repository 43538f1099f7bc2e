#pragma once
// A user name and password read from the keychain. The password is only handed to the code that
// mounts with it: the record never prints, logs or describes it.
#include <iosfwd>
#include <string>

namespace kivo {

enum class KeychainError { success, itemNotFound };

class Credential {
public:
    Credential(std::string username, std::string password);

    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }

    // Names the user only.
    std::string description() const;

    bool operator==(const Credential&) const = default;

private:
    std::string username_;
    std::string password_;
};

// Writes description(), so test failures and diagnostics never show the password.
std::ostream& operator<<(std::ostream& out, const Credential& credential);

} // namespace kivo
