#include "KivoClientKit/KernSysctl.h"

#include <cerrno>
#include <mutex>
#include <string.h>

#include "Platform/FileManager.h"

namespace kivo {
namespace {

constexpr std::size_t maximumKeyCount = 12; // CTL_MAXNAME

std::mutex& backendMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const platform::SysctlBackend>& installedBackend() {
    static std::shared_ptr<const platform::SysctlBackend> backend;
    return backend;
}

// Read errno at once, right after the failed call.
Sysctl::Error errorFromErrno() {
    const int code = errno;
    if (code != 0 && strerrordesc_np(code) != nullptr) {
        return Sysctl::Error::posixError(code);
    }
    return Sysctl::Error::unknown();
}

template <class T, class Read>
T orDefault(Read read, T fallback) {
    try {
        return read();
    } catch (const Sysctl::Error&) {
        return fallback;
    }
}

} // namespace

std::shared_ptr<const platform::SysctlBackend>
Sysctl::setBackend(std::shared_ptr<const platform::SysctlBackend> replacement) {
    std::lock_guard lock(backendMutex());
    auto previous = installedBackend();
    installedBackend() = std::move(replacement);
    return previous;
}

std::shared_ptr<const platform::SysctlBackend> Sysctl::backend() {
    {
        std::lock_guard lock(backendMutex());
        if (installedBackend()) {
            return installedBackend();
        }
    }
    return platform::SysctlBackend::system();
}

Sysctl::Data Sysctl::dataForKeys(const Keys& keys) {
    const auto kernel = backend();
    std::size_t size = 0;
    errno = 0;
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

Sysctl::Keys Sysctl::keysForName(const std::string& name) {
    Keys keys(maximumKeyCount, 0);
    std::size_t size = maximumKeyCount;
    errno = 0;
    if (backend()->nameToKeys(name, keys, size) != 0) {
        throw errorFromErrno();
    }
    if (keys.size() > size) {
        keys.resize(size);
    }
    return keys;
}

std::string Sysctl::stringForKeys(const Keys& keys) {
    const Data data = dataForKeys(keys);
    if (data.data() == nullptr) {
        throw Error::malformedUTF8();
    }
    std::string text(reinterpret_cast<const char*>(data.data()), data.size());
    if (const auto zero = text.find('\0'); zero != std::string::npos) {
        text.resize(zero);
    }
    if (!platform::FileManager::isValidUtf8(text)) {
        throw Error::malformedUTF8();
    }
    return text;
}

std::string Sysctl::stringForName(const std::string& name) { return stringForKeys(keysForName(name)); }

std::string Sysctl::hostName() {
    return orDefault<std::string>([] { return stringForKeys(1, 10); }, {});
}
std::string Sysctl::machine() {
    return orDefault<std::string>([] { return stringForKeys(6, 1); }, {});
}
std::string Sysctl::model() {
    return orDefault<std::string>([] { return stringForKeys(6, 2); }, {});
}
std::int32_t Sysctl::activeCPU() {
    return orDefault<std::int32_t>([] { return valueOfType<std::int32_t>(6, 25); }, 0);
}
std::string Sysctl::osRelease() {
    return orDefault<std::string>([] { return stringForKeys(1, 2); }, {});
}
std::int32_t Sysctl::osRev() {
    return orDefault<std::int32_t>([] { return valueOfType<std::int32_t>(1, 3); }, 0);
}
std::string Sysctl::osType() {
    return orDefault<std::string>([] { return stringForKeys(1, 1); }, {});
}
std::string Sysctl::osVersion() {
    return orDefault<std::string>([] { return stringForKeys(1, 65); }, {});
}
std::string Sysctl::version() {
    return orDefault<std::string>([] { return stringForKeys(1, 4); }, {});
}
std::uint64_t Sysctl::memSize() {
    return orDefault<std::uint64_t>([] { return valueOfType<std::uint64_t>(6, 24); }, 0);
}

std::int64_t Sysctl::cpuFreq() {
#if defined(__aarch64__) || defined(__arm64__)
    return 0;
#else
    return orDefault<std::int64_t>([] { return valueOfType<std::int64_t>(std::string("hw.cpufrequency")); }, 0);
#endif
}

} // namespace kivo
