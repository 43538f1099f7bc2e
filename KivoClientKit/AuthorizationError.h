#pragma once
// Why AuthController::httpAddress() gives no base address; thrown as the value itself.

namespace kivo {

enum class AuthorizationError {
    serverAddressNil, // the server address is absent
    portNumberNil,    // the port is absent
};

} // namespace kivo
