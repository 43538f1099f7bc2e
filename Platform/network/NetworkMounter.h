#pragma once
// Mounting a network share by its address, as the system's synchronous network-file-system mount
// does: GIO/GVfs on the main context while the calling queue waits. The first password question is
// answered with the given credentials (anonymously when both are empty and the server allows it),
// and nothing is saved; a further question shows the desktop's own dialog.
#include <cstdint>
#include <string>

namespace platform {

class NetworkMounter {
public:
    static constexpr std::int32_t kMounted = 0;
    static constexpr std::int32_t kUserCancelled = -128;
    // Given at once when called on the main thread, which must stay free to run the mount.
    static constexpr std::int32_t kCalledOnMainThread = 35;

    // 0: mounted, or already mounted; -128: the user cancelled a question; a positive status for
    // any other failure. Blocks until the mount ends and, after a mount, until the workspace lists it
    // (at most two seconds more).
    static std::int32_t mountURLSync(const std::string& url, const std::string& user, const std::string& password);
};

} // namespace platform
