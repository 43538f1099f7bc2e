#pragma once
// The multi-call stand-in: one program answering for every system tool of the target, chosen by
// the name it was started under ("networksetup", "ping", …) or, started as itself, by its first
// argument. smbutil and showmount live in a second program beside it (ShareToolProgram), so that
// the other tools never load the SMB and NFS client libraries (~120 shared objects); asked for one
// of those two, this program hands the call over to it.
#include <string>
#include <vector>

namespace platform::tools {

class SystemToolProgram {
public:
    static int run(const std::vector<std::string>& argv);
    // The second program's file name, in the same folder as this one.
    static constexpr const char* kShareToolProgram = "vessamont-sharetool";
};

} // namespace platform::tools
