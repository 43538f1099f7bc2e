/*
 * Resolves names to numeric address texts with getaddrinfo and compares such results with what a
 * hosts text says about a name. Both sides of the comparison pass through the same normalising
 * helper, so they can be matched as plain strings. The hosts-file check reads the file first, then
 * asks the supplied resolver, and holds only if every resolved address stands on a line for that
 * name. The functions keep no state between calls.
 */
#include "Platform/network/HostNameLookup.h"

#include <algorithm>
#include <array>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/SystemPaths.h"
#include "Platform/runtime/Text.h"

namespace platform {
namespace {

constexpr const char* kBlanks = " \t\r\f\v";

// The address in inet_ntop's form, so that two spellings of one address compare equal; none for
// a text that is not an address.
std::optional<std::string> canonical(const std::string& text) {
    // Sixteen bytes hold an IPv6 address; an IPv4 address uses the first four.
    std::array<unsigned char, 16> bytes{};
    std::array<char, INET6_ADDRSTRLEN> out{};
    // Parsing and printing again removes spelling differences: "0:0:0:0:0:0:0:1" becomes "::1". A
    // text with a zone, such as "fe80::1%eth0", is not accepted by inet_pton and gives none.
    for (const int family : {AF_INET, AF_INET6}) {
        if (::inet_pton(family, text.c_str(), bytes.data()) == 1 &&
            ::inet_ntop(family, bytes.data(), out.data(), out.size()) != nullptr) {
            return std::string(out.data());
        }
    }
    return std::nullopt;
}

// NI_NUMERICHOST keeps this a pure conversion without a reverse lookup. A failure gives an empty
// text, which lookUp skips.
std::string numeric(const sockaddr* address, socklen_t length) {
    std::array<char, NI_MAXHOST> host{};
    if (::getnameinfo(address, length, host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) != 0) {
        return {};
    }
    return host.data();
}

std::vector<std::string> lookUp(const std::string& name, int family) {
    std::vector<std::string> found;
    if (name.empty()) {
        return found;
    }
    addrinfo hints{};
    hints.ai_family = family;
    // Fixing one socket type keeps getaddrinfo from listing an address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &results) != 0) {
        return found;
    }
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        const std::string text = numeric(entry->ai_addr, entry->ai_addrlen);
        // A linear search instead of a set, because the name service's order has to survive:
        // ipv4Address takes the first entry.
        if (!text.empty() && std::find(found.begin(), found.end(), text) == found.end()) {
            found.push_back(text);
        }
    }
    ::freeaddrinfo(results);
    return found;
}

} // namespace

std::vector<std::string> HostNameLookup::addresses(const std::string& name) { return lookUp(name, AF_UNSPEC); }

std::optional<std::string> HostNameLookup::ipv4Address(const std::string& name) {
    const auto found = lookUp(name, AF_INET);
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

bool HostNameLookup::isNumeric(const std::string& host) { return canonical(host).has_value(); }

std::vector<std::string> HostNameLookup::hostsLineFields(const std::string& line) {
    const std::string content = line.substr(0, line.find('#'));
    std::vector<std::string> fields;
    auto start = content.find_first_not_of(kBlanks);
    while (start != std::string::npos) {
        const auto end = content.find_first_of(kBlanks, start);
        fields.push_back(content.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : content.find_first_not_of(kBlanks, end);
    }
    return fields;
}

std::vector<std::string> HostNameLookup::hostsFileAddresses(const std::string& hostsText, const std::string& name) {
    std::vector<std::string> found;
    std::size_t from = 0;
    while (from < hostsText.size()) {
        // A last line without a newline ends at the text's size; from then becomes size + 1 and
        // the loop stops.
        const auto end = std::min(hostsText.find('\n', from), hostsText.size());
        const auto fields = hostsLineFields(hostsText.substr(from, end - from));
        from = end + 1;
        // A usable line needs an address and at least one name. This also drops blank and comment
        // lines before fields.front() is read.
        if (fields.size() < 2) {
            continue;
        }
        const auto address = canonical(fields.front());
        const bool names = std::any_of(fields.begin() + 1, fields.end(),
                                       [&](const std::string& field) { return Text::equalsIgnoringCase(field, name); });
        if (address && names && std::find(found.begin(), found.end(), *address) == found.end()) {
            found.push_back(*address);
        }
    }
    return found;
}

bool HostNameLookup::answeredByHostsLines(const std::string& hostsText, const std::string& name,
                                          const std::vector<std::string>& resolved) {
    // all_of is true for an empty list, so a name that resolved to nothing must be turned down
    // here.
    if (name.empty() || resolved.empty()) {
        return false;
    }
    const auto lines = hostsFileAddresses(hostsText, name);
    return std::all_of(resolved.begin(), resolved.end(), [&](const std::string& address) {
        const auto normal = canonical(address);
        return normal && std::find(lines.begin(), lines.end(), *normal) != lines.end();
    });
}

bool HostNameLookup::resolvesThroughHostsFile(const std::string& name, const Resolver& resolve) {
    const auto hosts = FileManager::readBytes(SystemPaths::resolve("/etc/hosts"));
    // Calling an empty std::function would throw, so a missing resolver is answered with false
    // before it is used.
    if (!hosts || name.empty() || !resolve) {
        return false;
    }
    return answeredByHostsLines(*hosts, name, resolve(name));
}

} // namespace platform
