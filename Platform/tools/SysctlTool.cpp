/*
 * Prints system values by name, in the order asked for. A name goes through valueOf, which answers
 * one name from ProcessInfo and passes the rest to backendValue; that turns the name into numeric
 * keys, reads raw bytes and formats them by the kind listed in kPrinted. A missing result at any
 * of these steps reaches run as an unknown name.
 */
#include "Platform/tools/SysctlTool.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/runtime/ProcessInfo.h"
#include "Platform/system/SysctlBackend.h"

namespace platform::tools {
namespace {

enum class Kind { text, integer, unsignedInteger };

// How each name the backend answers is printed; the backend gives bytes only.
struct Printed {
    std::string_view name;
    Kind kind;
};

// A name must be listed here to be printed at all: backendValue looks it up before it asks the
// backend. The array's size has to follow the number of rows.
constexpr std::array<Printed, 11> kPrinted = {{
    {"kern.ostype", Kind::text},
    {"kern.osrelease", Kind::text},
    {"kern.osrevision", Kind::integer},
    {"kern.version", Kind::text},
    {"kern.hostname", Kind::text},
    {"kern.osversion", Kind::text},
    {"hw.machine", Kind::text},
    {"hw.model", Kind::text},
    {"hw.cpufrequency", Kind::integer},
    {"hw.memsize", Kind::unsignedInteger},
    {"hw.availcpu", Kind::integer},
}};

std::optional<std::string> backendValue(const std::string& name) {
    const auto printed = std::find_if(kPrinted.begin(), kPrinted.end(),
                                      [&](const Printed& entry) { return entry.name == name; });
    if (printed == kPrinted.end()) {
        return std::nullopt;
    }
    const auto backend = SysctlBackend::system();
    std::array<std::int32_t, 12> keys{};
    // Goes in as the room in keys and is then used as the number of keys filled in, so the unused
    // zeros at the end are not passed on.
    std::size_t count = keys.size();
    if (backend->nameToKeys(name, keys, count) != 0) {
        return std::nullopt;
    }
    const std::span<const std::int32_t> keyList(keys.data(), count);
    std::size_t size = 0;
    // The first read has no buffer and is there to learn the size; the second fills a buffer of
    // that size. The bytes are then fitted to the size the second read leaves.
    if (backend->read(keyList, nullptr, size) != 0) {
        return std::nullopt;
    }
    std::vector<std::byte> bytes(size);
    if (backend->read(keyList, bytes.data(), size) != 0) {
        return std::nullopt;
    }
    bytes.resize(size);
    if (printed->kind == Kind::text) {
        std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Text ends at its first zero byte, so a terminator counted in the size is not printed.
        if (const auto end = text.find('\0'); end != std::string::npos) {
            text.resize(end);
        }
        return text;
    }
    // The width comes from the number of bytes, not from the table; a number of any length but 4
    // or 8 bytes gives none. Copying with memcpy avoids reading an integer through a byte pointer.
    if (bytes.size() == sizeof(std::int32_t)) {
        std::int32_t value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        return std::to_string(value);
    }
    if (bytes.size() == sizeof(std::int64_t)) {
        // The kind matters for large values: eight bytes of 0xFF print as 18446744073709551615
        // when unsigned and as -1 otherwise.
        if (printed->kind == Kind::unsignedInteger) {
            std::uint64_t value = 0;
            std::memcpy(&value, bytes.data(), sizeof value);
            return std::to_string(value);
        }
        std::int64_t value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        return std::to_string(value);
    }
    return std::nullopt;
}

std::optional<std::string> valueOf(const std::string& name) {
    if (name == "machdep.cpu.thread_count") {
        return std::to_string(ProcessInfo::processorCount());
    }
    return backendValue(name);
}

} // namespace

int SysctlTool::run(const ToolCall& call) {
    bool valueOnly = false;
    std::vector<std::string> names;
    for (const auto& argument : call.arguments) {
        // Options count only before the first name. In "kern.ostype -n" the "-n" is taken as a
        // name, and so is a lone "-" anywhere.
        if (names.empty() && argument == "-n") {
            valueOnly = true;
        } else if (names.empty() && argument.size() > 1 && argument.front() == '-') {
            call.err << "usage: sysctl [-n] name ...\n";
            return kExitUsage;
        } else {
            names.push_back(argument);
        }
    }
    if (names.empty()) {
        call.err << "usage: sysctl [-n] name ...\n";
        return kExitUsage;
    }
    int status = kExitSuccess;
    for (const auto& name : names) {
        const auto value = valueOf(name);
        if (!value) {
            call.err << "sysctl: unknown oid '" << name << "'\n";
            // One unknown name makes the whole call fail, but the names after it are still
            // printed.
            status = kExitFailure;
            continue;
        }
        if (valueOnly) {
            call.out << *value << "\n";
        } else {
            call.out << name << ": " << *value << "\n";
        }
    }
    return status;
}

} // namespace platform::tools
