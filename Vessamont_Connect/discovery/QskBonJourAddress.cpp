/*
 * Walks a service's raw socket addresses in order and returns the first IPv4 one that has a port,
 * as dotted text.
 */
#include "Vessamont_Connect/discovery/QskBonJourAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstring>

namespace vessamont {

std::optional<std::string> QskBonJourAddress::netserviceAddress(const platform::NetService& service) const {
    const auto addresses = service.addresses();
    if (!addresses) {
        return std::nullopt;
    }
    for (const auto& data : *addresses) {
        // The fields of sockaddr_in as this system lays them out (no length byte before the family).
        sockaddr_in in{};
        // The size is checked before the copy so that memcpy does not read past a short entry.
        if (data.size() < sizeof in) {
            continue;
        }
        std::memcpy(&in, data.data(), sizeof in);
        if (in.sin_family != AF_INET) {
            continue;
        }
        std::array<char, 100> text{};
        // The port is in network byte order, which makes no difference to a comparison with 0.
        if (inet_ntop(AF_INET, &in.sin_addr, text.data(), static_cast<socklen_t>(text.size())) != nullptr &&
            in.sin_port != 0) {
            return std::string(text.data());
        }
    }
    return std::nullopt;
}

} // namespace vessamont
