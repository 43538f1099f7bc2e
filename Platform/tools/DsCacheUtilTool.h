#pragma once
// dscacheutil -q host: every host the name services enumerate, one block per name of an entry
// (the canonical name, then its aliases): "name: N", one "ip_address: A" (or "ipv6_address: A")
// per address, then an empty line.
#include "Platform/tools/ToolCall.h"

namespace platform::tools {

class DsCacheUtilTool {
public:
    static int run(const ToolCall& call);
};

} // namespace platform::tools
