#pragma once
// networksetup over NetworkManager: a network service is an NM profile of type Ethernet or Wi-Fi
// (its id is the service name), or a managed port without one, listed under the port's name until
// its first change creates the profile. Reads need no privileges; NM's polkit rules decide changes.
// Exit 0; 1 failure; 4 unknown service or device; 7 authorisation refused; 64 usage.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/tools/EthernetMedia.h"
#include "Platform/tools/ToolCall.h"

namespace platform::tools {

class NetworkSetupTool {
public:
    static int run(const ToolCall& call);

    // Readers of the arguments, before anything asks NetworkManager.
    // A known verb with a count of arguments it takes (else usage).
    static bool isForm(const std::vector<std::string>& arguments);
    // Four decimal parts, host order.
    static std::optional<std::uint32_t> dottedQuad(const std::string& text);
    // A contiguous mask's prefix length (0-32).
    static std::optional<unsigned> prefixOfMask(const std::string& text);
    // A decimal number above 0 (the MTU).
    static std::optional<unsigned> positive(const std::string& text);
    // -setMedia's words after the device: "autoselect" alone, or a media word and its options.
    struct MediaSetting {
        bool autoselect = false;
        Media media; // when not autoselect
    };
    static std::optional<MediaSetting> mediaSetting(const std::vector<std::string>& words);
};

} // namespace platform::tools
