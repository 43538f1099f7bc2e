#pragma once
// Kernel and hardware facts by key list (MIB) or dotted name: raw bytes, fixed-size values, texts,
// and named getters. Reading operations throw Sysctl::Error; the getters never throw.
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/SysctlBackend.h"

namespace kivo {

class Sysctl {
public:
    using Keys = std::vector<std::int32_t>;
    using Data = std::vector<std::int8_t>;

    class Error : public std::exception {
    public:
        enum class Kind { posixError, unknown, malformedUTF8, invalidSize };

        static Error posixError(int code) { return Error(Kind::posixError, code); }
        static Error unknown() { return Error(Kind::unknown, 0); }
        static Error malformedUTF8() { return Error(Kind::malformedUTF8, 0); }
        static Error invalidSize() { return Error(Kind::invalidSize, 0); }

        Kind kind() const { return kind_; }
        int posixCode() const { return code_; } // 0 unless posixError
        const char* what() const noexcept override { return "Sysctl::Error"; }
        bool operator==(const Error& other) const { return kind_ == other.kind_ && code_ == other.code_; }

    private:
        Error(Kind kind, int code) : kind_(kind), code_(code) {}
        Kind kind_;
        int code_;
    };

    Sysctl() = delete;

    static Data dataForKeys(const Keys& keys);
    static Keys keysForName(const std::string& name);

    template <class T>
        requires std::is_trivially_copyable_v<T>
    static T valueOfType(const Keys& keys) {
        const Data data = dataForKeys(keys);
        if (data.size() != sizeof(T)) {
            throw Error::invalidSize();
        }
        if (data.data() == nullptr) {
            throw Error::unknown();
        }
        T value;
        std::memcpy(&value, data.data(), sizeof(T));
        return value;
    }
    template <class T, class... K>
        requires std::is_trivially_copyable_v<T> && (sizeof...(K) > 0) && (std::is_integral_v<K> && ...)
    static T valueOfType(K... keys) {
        return valueOfType<T>(Keys{static_cast<std::int32_t>(keys)...});
    }
    template <class T>
        requires std::is_trivially_copyable_v<T>
    static T valueOfType(const std::string& name) {
        return valueOfType<T>(keysForName(name));
    }

    static std::string stringForKeys(const Keys& keys);
    template <class... K>
        requires(sizeof...(K) > 0) && (std::is_integral_v<K> && ...)
    static std::string stringForKeys(K... keys) {
        return stringForKeys(Keys{static_cast<std::int32_t>(keys)...});
    }
    static std::string stringForName(const std::string& name);

    // Getters: "" or 0 when the query fails.
    static std::string hostName();
    static std::string machine();
    static std::string model();
    static std::int32_t activeCPU();
    static std::string osRelease();
    static std::int32_t osRev();
    static std::string osType();
    static std::string osVersion();
    static std::string version();
    static std::uint64_t memSize();
    // Processor clock in hertz; 0 on arm64 processors and wherever the clock is unknown.
    static std::int64_t cpuFreq();

    // The kernel every operation asks (the machine's own by default). Tests put a table in its
    // place; null restores the machine's. Returns the one it replaced.
    static std::shared_ptr<const platform::SysctlBackend>
    setBackend(std::shared_ptr<const platform::SysctlBackend> backend);
    static std::shared_ptr<const platform::SysctlBackend> backend();
};

} // namespace kivo
