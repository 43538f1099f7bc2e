#pragma once
// The multi-call stand-in: one program answering for every system tool of the target, chosen by
// the name it was started under ("networksetup", "ping", …) or, started as itself, by its first
// argument.
#include <string>
#include <vector>

namespace platform::tools {

class SystemToolProgram {
public:
    static int run(const std::vector<std::string>& argv);
};

} // namespace platform::tools
