#pragma once
// ping [-q] [-o] -c N -t T host: the target's forms over iputils' ping. The host is looked up
// (IPv4, the name services) within the deadline T, which covers the lookup too; then iputils
// probes the address until T. Exit 0 with a reply, 2 without, 68 for a host that does not resolve.
#include "Platform/tools/ToolCall.h"

namespace platform::tools {

class PingTool {
public:
    static int run(const ToolCall& call);
};

} // namespace platform::tools
