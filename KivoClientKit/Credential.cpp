/*
 * Sends stream output through description(), so both mask the password alike: user "ann" gives
 * "Credential(username: ann, password: <hidden>)" whatever the password holds, even when it is
 * empty.
 */
#include "KivoClientKit/Credential.h"

#include <ostream>
#include <utility>

namespace kivo {

Credential::Credential(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {}

std::string Credential::description() const {
    return "Credential(username: " + username_ + ", password: <hidden>)";
}

std::ostream& operator<<(std::ostream& out, const Credential& credential) {
    return out << credential.description();
}

} // namespace kivo
