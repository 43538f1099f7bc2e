#pragma once
// The checks of the set-up requests' bodies, made before anything is stored or written: their
// texts reach nsmb.conf, the hosts file and networksetup's arguments.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Vessamont_Connect/discovery/ManualServerSettings.h"

namespace vessamont {

class SetupRequestCheck {
public:
    // Why a request is refused. A body of the wrong shape (a key missing or of another type) is
    // answered with the failure alone; an invalid value also names its field in `error`, for the
    // user.
    struct Refusal {
        std::string error; // empty for the wrong shape
        bool operator==(const Refusal&) const = default;
    };
    using Result = std::optional<Refusal>; // none: the body may be used

    static constexpr char kServerIpAddressInvalid[] = "Server Ip Address is invalid";
    static constexpr char kClientIpAddressInvalid[] = "Client Ip Address is invalid";
    static constexpr char kNetmaskInvalid[] = "Netmask is invalid";
    static constexpr char kPortNumberInvalid[] = "Port number is invalid";
    static constexpr char kSerialNumberInvalid[] = "Serial number is invalid";

    // The lowest and highest user number of a direct link.
    static constexpr std::int64_t kFirstUserNumber = 1;
    static constexpr std::int64_t kLastUserNumber = 255;

    // "serverIpAddress", "clientIpAddress" (unless "useDhcp" is true) and "netmaskOverride".
    static Result connectService(const nlohmann::json& body);
    // "serverIpAddress".
    static Result connectRemoteService(const nlohmann::json& body);
    // "ipv4": a non-empty list of addresses; "serial": one that `serialIsValid` accepts.
    static Result disconnectService(const nlohmann::json& body,
                                    const std::function<bool(const std::string&)>& serialIsValid);
    // The overrides when given; the user number of "direct", the client address of "ipAddress".
    static Result manualSetup(const ManualServerSettings& settings);
};

} // namespace vessamont
