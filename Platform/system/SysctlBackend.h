#pragma once
// Stand-in for the kernel's sysctl interface (sysctl(3) reads and sysctlnametomib(3)). Both calls
// keep the C contract: 0 on success, -1 with errno set on failure, so callers handle errors as they
// would with the kernel's own calls.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

class SysctlBackend {
public:
    virtual ~SysctlBackend() = default;

    // Without a buffer: sets `size` to the value's byte count. With one: copies the value when it
    // fits in `size` bytes (else ENOMEM) and sets `size` to the count copied.
    virtual int read(std::span<const std::int32_t> keys, std::byte* buffer, std::size_t& size) const = 0;
    // Fills the first entries of `keys` with the key list of a dotted name and sets `count` to its
    // length (ENOENT for an unknown name, ENOMEM when `keys` is too short).
    virtual int nameToKeys(const std::string& name, std::span<std::int32_t> keys, std::size_t& count) const = 0;

    // This machine's kernel. On Linux: the names the system reads, answered from /proc/sys,
    // sysinfo, uname and /sys.
    static std::shared_ptr<const SysctlBackend> system();
};

} // namespace platform
