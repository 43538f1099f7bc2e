/*
 * Answers sysctl-style reads on Linux by working out each value from kernel files, uname or
 * sysinfo when asked. A caller turns a dotted name into two keys with nameToKeys, then passes them
 * to read, which gets the bytes from valueFor and applies the size and errno rules. Texts carry a
 * terminating zero, and numbers are raw bytes in the machine's own order with a fixed width. No
 * value is cached here, so two reads may differ.
 */
#include "Platform/system/SysctlBackend.h"

#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/Text.h"
#include "Platform/system/HardwareInfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace platform {
namespace {

using Bytes = std::vector<std::byte>;

// The kernel's own names and key lists of the values the system reads.
struct NamedKeys {
    std::string_view name;
    std::int32_t keys[2];
};
constexpr NamedKeys knownNames[] = {
    {"kern.ostype", {1, 1}},     {"kern.osrelease", {1, 2}}, {"kern.osrevision", {1, 3}},
    {"kern.version", {1, 4}},    {"kern.hostname", {1, 10}}, {"kern.osversion", {1, 65}},
    {"hw.machine", {6, 1}},      {"hw.model", {6, 2}},       {"hw.cpufrequency", {6, 15}},
    {"hw.memsize", {6, 24}},     {"hw.availcpu", {6, 25}},
};

// Kernel files hold one value and a line feed.
std::optional<std::string> readKernelText(const char* path) {
    auto text = FileManager::readBytes(path);
    while (text && !text->empty() && (text->back() == '\n' || text->back() == '\0')) {
        text->pop_back();
    }
    return text;
}

std::optional<std::int64_t> readKernelNumber(const char* path) {
    const auto text = readKernelText(path);
    return text ? Text::number<std::int64_t>(*text) : std::nullopt;
}

// Texts come back as the kernel gives them: with their terminating zero byte.
Bytes textValue(std::string_view text) {
    // One byte longer than the text and zero-filled, so the last byte ends it: "Linux" gives 6
    // bytes.
    Bytes bytes(text.size() + 1, std::byte{0});
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// T sets the byte count that read reports, so callers name it outright: going from std::int64_t to
// std::int32_t would shrink the answer from 8 bytes to 4.
template <class T>
Bytes numberValue(T value) {
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

std::optional<Bytes> textFile(const char* path) {
    if (auto text = readKernelText(path)) {
        return textValue(*text);
    }
    return std::nullopt;
}

// "0-3,6" -> 5
std::optional<std::int32_t> countCpuList(const std::string& list) {
    std::int32_t count = 0;
    std::stringstream ranges(list);
    std::string range;
    while (std::getline(ranges, range, ',')) {
        int first = 0;
        int last = 0;
        const char* begin = range.data();
        const char* end = range.data() + range.size();
        auto [dash, ec] = std::from_chars(begin, end, first);
        // One malformed piece voids the whole list, so a partial count is not mistaken for the
        // real one.
        if (ec != std::errc()) {
            return std::nullopt;
        }
        // A piece without a dash is a range of one CPU.
        last = first;
        if (dash != end) {
            if (*dash != '-') {
                return std::nullopt;
            }
            auto [stop, ec2] = std::from_chars(dash + 1, end, last);
            // Refuses trailing characters and reversed ranges; "3-1" would otherwise add -1 to the
            // count.
            if (ec2 != std::errc() || stop != end || last < first) {
                return std::nullopt;
            }
        }
        // Both ends are included: "0-3" adds 4 and "6" adds 1.
        count += last - first + 1;
    }
    return count > 0 ? std::optional(count) : std::nullopt;
}

// Maps a key pair to its Linux source: top 1 holds the kern values and top 6 the hw values of
// knownNames. None covers both a pair with no source and a source that could not be read, and read
// turns either into ENOENT.
std::optional<Bytes> valueFor(std::int32_t top, std::int32_t item) {
    if (top == 1) {
        switch (item) {
        case 1: return textFile("/proc/sys/kernel/ostype");
        case 2: return textFile("/proc/sys/kernel/osrelease");
        case 4: return textFile("/proc/version");
        case 10: return textFile("/proc/sys/kernel/hostname");
        case 65: return textFile("/proc/sys/kernel/version");
        default: return std::nullopt; // kern.osrevision has no Linux counterpart
        }
    }
    if (top == 6) {
        switch (item) {
        case 1: {
            utsname names{};
            if (uname(&names) != 0) {
                return std::nullopt;
            }
            return textValue(names.machine);
        }
        case 2:
            if (auto model = HardwareInfo::model()) {
                return textValue(*model);
            }
            return std::nullopt;
        case 15:
            // Nominal clock where the cpufreq driver tells it, in kHz.
            for (const char* path : {"/sys/devices/system/cpu/cpu0/cpufreq/base_frequency",
                                     "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"}) {
                if (auto kiloHertz = readKernelNumber(path); kiloHertz && *kiloHertz > 0) {
                    // The answer is in Hz: 2400000 kHz gives 2400000000, which a signed 32-bit
                    // number could not hold.
                    return numberValue<std::int64_t>(*kiloHertz * 1000);
                }
            }
            return std::nullopt;
        case 24: {
            struct sysinfo info {};
            if (sysinfo(&info) != 0) {
                return std::nullopt;
            }
            // totalram counts units of mem_unit bytes. Widening before the multiplication keeps
            // the product in 64 bits even where unsigned long has 32.
            return numberValue<std::uint64_t>(static_cast<std::uint64_t>(info.totalram) * info.mem_unit);
        }
        case 25:
            if (auto online = readKernelText("/sys/devices/system/cpu/online")) {
                if (auto count = countCpuList(*online)) {
                    return numberValue<std::int32_t>(*count);
                }
            }
            return std::nullopt;
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

class LinuxSysctlBackend final : public SysctlBackend {
public:
    int read(std::span<const std::int32_t> keys, std::byte* buffer, std::size_t& size) const override {
        if (keys.size() < 2 || keys.size() > 12) {
            errno = EINVAL;
            return -1;
        }
        // Lists of 3 to 12 keys pass the length check but have no value here, so they end in
        // ENOENT rather than EINVAL.
        const auto value = keys.size() == 2 ? valueFor(keys[0], keys[1]) : std::nullopt;
        if (!value) {
            errno = ENOENT;
            return -1;
        }
        // The size query. The value is built afresh on each call, so a text that grew before the
        // copying call can still end in ENOMEM.
        if (buffer == nullptr) {
            size = value->size();
            return 0;
        }
        // Nothing is copied on this failure, and `size` stays as the caller set it.
        if (size < value->size()) {
            errno = ENOMEM;
            return -1;
        }
        std::copy(value->begin(), value->end(), buffer);
        size = value->size();
        return 0;
    }

    int nameToKeys(const std::string& name, std::span<std::int32_t> keys, std::size_t& count) const override {
        // The match is exact, case included. A name found here can still lack a value:
        // "kern.osrevision" gives {1, 3}, for which read answers ENOENT.
        const auto known = std::find_if(std::begin(knownNames), std::end(knownNames),
                                        [&](const NamedKeys& entry) { return entry.name == name; });
        if (known == std::end(knownNames)) {
            errno = ENOENT;
            return -1;
        }
        // `count` is input as well as output: both it and the span must allow two entries.
        if (keys.size() < 2 || count < 2) {
            errno = ENOMEM;
            return -1;
        }
        keys[0] = known->keys[0];
        keys[1] = known->keys[1];
        count = 2;
        return 0;
    }
};

} // namespace

std::shared_ptr<const SysctlBackend> SysctlBackend::system() {
    // The shared_ptr itself is allocated and never deleted, so its reference keeps the backend
    // alive through static destruction. Callers get copies that share this one stateless object.
    static const auto* const backend =
        new std::shared_ptr<const SysctlBackend>(std::make_shared<const LinuxSysctlBackend>());
    return *backend;
}

} // namespace platform
