/*
 * Answers questions about the machine and system: processor counts, memory, host name and the
 * operating system. The system is described in two independent ways: a display string taken from
 * the os-release files or uname, and a numeric version taken from an environment setting or a
 * built-in default. Nothing is cached, so each call asks again, and failures turn into fallback
 * values instead of errors.
 */
#include "Platform/runtime/ProcessInfo.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include <sys/utsname.h>
#include <unistd.h>

#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/SystemPaths.h"

namespace platform {
namespace {

constexpr const char* kDefaultVersion = "14.0";

// One value of an os-release file: KEY=value, KEY="value" or KEY='value' (shell-like quoting).
std::string unquote(std::string_view value) {
    // The size check keeps a lone quote character from serving as both opening and closing quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        // Single quotes keep backslashes literally; only double-quoted text goes through the loop
        // below.
        if (quote == '\'') {
            return std::string(value);
        }
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Drops the backslash and keeps the character after it, so a\"b becomes a"b. A
            // backslash at the very end has nothing to escape and stays.
            if (value[i] == '\\' && i + 1 < value.size()) {
                ++i;
            }
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

std::optional<std::string> prettyName(const std::string& path) {
    const auto text = FileManager::readUtf8(path);
    if (!text) {
        return std::nullopt;
    }
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("PRETTY_NAME=")) {
            // 12 is the length of "PRETTY_NAME=". An empty value does not end the search; a later
            // line may still supply a name.
            std::string value = unquote(std::string_view(line).substr(12));
            if (!value.empty()) {
                return value;
            }
        }
    }
    return std::nullopt;
}

} // namespace

int ProcessInfo::activeProcessorCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; reporting at least 1 lets callers divide by the count or size a
    // pool with it.
    return n > 0 ? static_cast<int>(n) : 1;
}

int ProcessInfo::processorCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? static_cast<int>(n) : activeProcessorCount();
}

std::uint64_t ProcessInfo::physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    // Both factors are widened first, so the product does not overflow where long has 32 bits.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::string ProcessInfo::operatingSystemVersionString() {
    // The first file with a non-empty name wins; uname is asked only when neither has one.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto name = prettyName(SystemPaths::resolve(path))) {
            return *name;
        }
    }
    utsname system{};
    if (::uname(&system) == 0) {
        return std::string(system.sysname) + " " + system.release;
    }
    return "Linux";
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() {
    const char* setting = std::getenv("VESSAMONT_OS_VERSION");
    // A setting that does not start with a digit, such as "v15" or an empty one, selects the
    // default instead of parsing to 0.0.0. The cast is needed because isdigit is undefined for
    // negative char values.
    if (setting && std::isdigit(static_cast<unsigned char>(*setting))) {
        return parseVersion(setting);
    }
    return parseVersion(kDefaultVersion);
}

// "14.2" gives {14, 2, 0}, and "15.x" gives {15, 0, 0}.
OperatingSystemVersion ProcessInfo::parseVersion(const std::string& text) {
    // Up to three dot-separated numbers; a missing or non-numeric part counts as 0 and ends the parse.
    int parts[3] = {0, 0, 0};
    std::size_t position = 0;
    for (int index = 0; index < 3; ++index) {
        std::size_t digits = 0;
        long value = 0;
        while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
            // Stops growth before overflow: the largest value is 999999 * 10 + 9 = 9999999, which
            // fits an int. Further digits are still consumed, so the next dot is found.
            if (value < 1000000) {
                value = value * 10 + (text[position] - '0');
            }
            ++position;
            ++digits;
        }
        if (digits == 0) {
            break;
        }
        parts[index] = static_cast<int>(value);
        if (position >= text.size() || text[position] != '.') {
            break;
        }
        ++position;
    }
    return {parts[0], parts[1], parts[2]};
}

std::string ProcessInfo::hostName() {
    char name[256] = {};
    // Passing one byte less than the zeroed array holds keeps a terminator even if the name is cut
    // off.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

} // namespace platform
