/*
 * Walks the process's descriptor folder and asks the kernel for both ends of each socket found
 * there. A descriptor duplicated from a matching socket gets an entry of its own.
 */
#include "Platform/web/AcceptedSockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace platform {

std::vector<AcceptedSockets::Socket> AcceptedSockets::on(int localPort) {
    std::vector<Socket> sockets;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return sockets;
    }
    while (dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor this walk itself reads
        // from.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds)) {
            continue;
        }
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // Fails for descriptors that are not sockets, which drops files and pipes.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != localPort ||
            local.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
            continue;
        }
        sockaddr_in peer{};
        length = sizeof peer;
        // A listening socket on the same port has no peer, so it fails here and stays out.
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
            sockets.push_back(Socket{static_cast<int>(fd), ntohs(peer.sin_port)});
        }
    }
    closedir(fds);
    return sockets;
}

} // namespace platform
