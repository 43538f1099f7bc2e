#pragma once
// The C library's interface-address list (getifaddrs), each address already converted to its
// numeric text (getnameinfo with NI_NUMERICHOST), so callers see plain values.
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct InterfaceAddress {
    std::string interfaceName;
    unsigned int flags = 0;                 // IFF_* of the interface
    bool hasAddress = false;                // false: the entry carries no address at all
    int family = 0;                         // AF_* of the address
    std::optional<std::string> numericHost; // none when the conversion failed
};

class InterfaceAddresses {
public:
    // The entries in the platform's order; none when the list cannot be fetched.
    static std::optional<std::vector<InterfaceAddress>> list();
};

} // namespace platform
