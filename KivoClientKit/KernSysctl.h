#pragma once
// Kernel and hardware facts by key list (MIB) or dotted name: raw bytes, fixed-size values, texts,
// and named getters. Reading operations throw Sysctl::Error; the getters never throw.
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/system/SysctlBackend.h"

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

    // Asks the given kernel: the machine's own by default (tests give a table).
    explicit Sysctl(std::shared_ptr<const platform::SysctlBackend> kernel = platform::SysctlBackend::system())
        : kernel_(std::move(kernel)) {}

    Data dataForKeys(const Keys& keys) const;
    Keys keysForName(const std::string& name) const;

    template <class T>
        requires std::is_trivially_copyable_v<T>
    T valueOfType(const Keys& keys) const {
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
    T valueOfType(K... keys) const {
        return valueOfType<T>(Keys{static_cast<std::int32_t>(keys)...});
    }
    template <class T>
        requires std::is_trivially_copyable_v<T>
    T valueOfType(const std::string& name) const {
        return valueOfType<T>(keysForName(name));
    }

    std::string stringForKeys(const Keys& keys) const;
    template <class... K>
        requires(sizeof...(K) > 0) && (std::is_integral_v<K> && ...)
    std::string stringForKeys(K... keys) const {
        return stringForKeys(Keys{static_cast<std::int32_t>(keys)...});
    }
    std::string stringForName(const std::string& name) const;

    // Getters: "" or 0 when the query fails.
    std::string hostName() const;
    std::string machine() const;
    std::string model() const;
    std::int32_t activeCPU() const;
    std::string osRelease() const;
    std::int32_t osRev() const;
    std::string osType() const;
    std::string osVersion() const;
    std::string version() const;
    std::uint64_t memSize() const;
    // Processor clock in hertz; 0 on arm64 processors and wherever the clock is unknown.
    std::int64_t cpuFreq() const;

private:
    std::shared_ptr<const platform::SysctlBackend> kernel_;
};

} // namespace kivo
