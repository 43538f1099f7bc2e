/*
 * Answers questions about the kernel and the hardware through a SysctlBackend. A dotted name is
 * first turned into a key list; the key list then fetches raw bytes, which become a text or,
 * through valueOfType, a fixed-size value. The query methods report failure by throwing
 * Sysctl::Error, while the named getters run through orDefault and give an empty text or 0
 * instead.
 */
#include "KivoClientKit/KernSysctl.h"

#include <cerrno>
#include <string.h>

#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/Text.h"

namespace kivo {
namespace {

constexpr std::size_t maximumKeyCount = 12; // CTL_MAXNAME

// Read errno at once, right after the failed call.
Sysctl::Error errorFromErrno() {
    // A zero, or a number for which strerrordesc_np has no description, becomes the unknown error.
    const int code = errno;
    if (code != 0 && strerrordesc_np(code) != nullptr) {
        return Sysctl::Error::posixError(code);
    }
    return Sysctl::Error::unknown();
}

// Catches Sysctl::Error of whatever kind, so a getter's caller cannot tell a failed query from a
// real 0 or empty text.
template <class T, class Read>
T orDefault(Read read, T fallback) {
    try {
        return read();
    } catch (const Sysctl::Error&) {
        return fallback;
    }
}

} // namespace

Sysctl::Data Sysctl::dataForKeys(const Keys& keys) const {
    const auto& kernel = kernel_;
    std::size_t size = 0;
    // Cleared first, so a call that fails without setting errno is reported as unknown and not
    // with a stale code.
    errno = 0;
    // The null buffer asks for the size alone; the second read fills a buffer of that size.
    if (kernel->read(keys, nullptr, size) != 0) {
        throw errorFromErrno();
    }
    Data data(size, 0);
    errno = 0;
    if (kernel->read(keys, reinterpret_cast<std::byte*>(data.data()), size) != 0) {
        throw errorFromErrno();
    }
    return data; // the size of the first answer, not cut to the second
}

Sysctl::Keys Sysctl::keysForName(const std::string& name) const {
    Keys keys(maximumKeyCount, 0);
    std::size_t size = maximumKeyCount;
    errno = 0;
    if (kernel_->nameToKeys(name, keys, size) != 0) {
        throw errorFromErrno();
    }
    // The list starts at its greatest length. Without this cut the unused zeros at its end would
    // be asked for as keys.
    if (keys.size() > size) {
        keys.resize(size);
    }
    return keys;
}

std::string Sysctl::stringForKeys(const Keys& keys) const {
    const Data data = dataForKeys(keys);
    // An empty vector may have no buffer at all, and a text cannot be built from a null pointer.
    if (data.data() == nullptr) {
        throw Error::malformedUTF8();
    }
    std::string text(reinterpret_cast<const char*>(data.data()), data.size());
    // Cuts at the first zero byte, which drops the C terminator and whatever follows it.
    if (const auto zero = text.find('\0'); zero != std::string::npos) {
        text.resize(zero);
    }
    if (!platform::Text::isValidUtf8(text)) {
        throw Error::malformedUTF8();
    }
    return text;
}

std::string Sysctl::stringForName(const std::string& name) const { return stringForKeys(keysForName(name)); }

std::string Sysctl::hostName() const {
    return orDefault<std::string>([this] { return stringForKeys(1, 10); }, {});
}
std::string Sysctl::machine() const {
    return orDefault<std::string>([this] { return stringForKeys(6, 1); }, {});
}
std::string Sysctl::model() const {
    return orDefault<std::string>([this] { return stringForKeys(6, 2); }, {});
}
std::int32_t Sysctl::activeCPU() const {
    return orDefault<std::int32_t>([this] { return valueOfType<std::int32_t>(6, 25); }, 0);
}
std::string Sysctl::osRelease() const {
    return orDefault<std::string>([this] { return stringForKeys(1, 2); }, {});
}
std::int32_t Sysctl::osRev() const {
    return orDefault<std::int32_t>([this] { return valueOfType<std::int32_t>(1, 3); }, 0);
}
std::string Sysctl::osType() const {
    return orDefault<std::string>([this] { return stringForKeys(1, 1); }, {});
}
std::string Sysctl::osVersion() const {
    return orDefault<std::string>([this] { return stringForKeys(1, 65); }, {});
}
std::string Sysctl::version() const {
    return orDefault<std::string>([this] { return stringForKeys(1, 4); }, {});
}
std::uint64_t Sysctl::memSize() const {
    return orDefault<std::uint64_t>([this] { return valueOfType<std::uint64_t>(6, 24); }, 0);
}

std::int64_t Sysctl::cpuFreq() const {
#if defined(__aarch64__) || defined(__arm64__)
    return 0;
#else
    return orDefault<std::int64_t>([this] { return valueOfType<std::int64_t>(std::string("hw.cpufrequency")); }, 0);
#endif
}

} // namespace kivo
