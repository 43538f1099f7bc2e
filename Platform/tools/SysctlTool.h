#pragma once
// sysctl [-n] name…: "name: value" per name ("value" alone with -n); an unknown name prints
// "sysctl: unknown oid 'name'" on standard error and the run exits 1 after the others.
#include "Platform/tools/ToolCall.h"

namespace platform::tools {

class SysctlTool {
public:
    static int run(const ToolCall& call);
};

} // namespace platform::tools
