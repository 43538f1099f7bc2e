#pragma once
// The stand-ins that need the SMB and NFS client libraries, smbutil and showmount, as a program
// of their own (SystemToolProgram says why): chosen by the name it was started under or by its
// first argument.
#include <string>
#include <vector>

namespace platform::tools {

class ShareToolProgram {
public:
    static int run(const std::vector<std::string>& argv);
};

} // namespace platform::tools
