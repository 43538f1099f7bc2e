#pragma once
// The first usable IPv4 address of a resolved service, as text.
#include <optional>
#include <string>

#include "Platform/network/NetService.h"

namespace vessamont {

class QskBonJourAddress {
public:
    // The first IPv4 socket address with a port other than 0; none when there is none.
    std::optional<std::string> netserviceAddress(const platform::NetService& service) const;
};

} // namespace vessamont
