#pragma once
// networksetup over NetworkManager: a network service is an NM profile of type Ethernet or Wi-Fi
// (its id is the service name), or a managed port without one, listed under the port's name until
// its first change creates the profile. Reads need no privileges; NM's polkit rules decide changes.
// Exit 0; 1 failure; 4 unknown service or device; 7 authorisation refused; 64 usage.
#include "Platform/tools/ToolCall.h"

namespace platform::tools {

class NetworkSetupTool {
public:
    static int run(const ToolCall& call);
};

} // namespace platform::tools
