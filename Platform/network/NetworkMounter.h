#pragma once
// Mounting a network share by its address, as the system's synchronous network-file-system mount
// does: GIO/GVfs on the main context while the calling queue waits. The first password question is
// answered with the given credentials (anonymously when both are empty and the server allows it),
// and nothing is saved; a further question shows the desktop's own dialog. Credentials go only to a
// host that is its own address or a name the hosts file gives the address the name service finds:
// otherwise the first question, too, is left to the desktop's dialog.
#include <cstdint>
#include <string>

#include "Platform/network/HostNameLookup.h"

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

    // True when credentials may be answered for the URL's host: an address written out, or a name
    // that resolves only to addresses its lines in the hosts file (under the system root) give it.
    static bool credentialsMayGoTo(const std::string& url,
                                   const HostNameLookup::Resolver& resolve = &HostNameLookup::addresses);
};

} // namespace platform
