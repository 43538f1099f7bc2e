#pragma once
// The process's own connected sockets accepted on a loopback port (IPv4), found from its open
// descriptors.
#include <vector>

namespace platform {

class AcceptedSockets {
public:
    struct Socket {
        int descriptor;
        int peerPort;
    };
    static std::vector<Socket> on(int localPort);
};

} // namespace platform
