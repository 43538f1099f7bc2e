#pragma once
// Where ZeroTier keeps its files on this platform. The client tool itself is found by its system
// path (see RemoteAccess); the support folder is fixed per platform: ZeroTier's Linux package keeps
// the token and port files in /var/lib/zerotier-one. A system path: resolve it through SystemPaths.
namespace platform {

struct ZeroTierPlaces {
    static constexpr const char* kSupportFolder = "/var/lib/zerotier-one";
};

} // namespace platform
