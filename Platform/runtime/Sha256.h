#pragma once
// SHA-256 digests (GLib's GChecksum).
#include <string>
#include <string_view>

namespace platform {

class Sha256 {
public:
    // 64 lower-case hexadecimal digits.
    static std::string hexDigest(std::string_view bytes);
};

} // namespace platform
