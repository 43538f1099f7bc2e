#pragma once
// Host names as the system's name service resolves them (getaddrinfo: NSS, the hosts file first),
// never through Samba's name cache or a NetBIOS broadcast, and whether a name reaches the address
// that a line of the hosts file gives it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class HostNameLookup {
public:
    // Numeric addresses (as inet_ntop writes them) in the name service's order, each once.
    using Resolver = std::function<std::vector<std::string>(const std::string& name)>;

    // Every IPv4 and IPv6 address the name service gives for the name; empty when none.
    static std::vector<std::string> addresses(const std::string& name);
    // The first IPv4 address; none when the name has no IPv4 address.
    static std::optional<std::string> ipv4Address(const std::string& name);
    // True for an IPv4 or IPv6 address written out (no name lookup needed).
    static bool isNumeric(const std::string& host);

    // The words of one hosts-file line, address first, names after it; "#" starts a comment.
    static std::vector<std::string> hostsLineFields(const std::string& line);
    // The addresses of the hosts-file lines that carry the name among their names (case ignored,
    // as the resolver reads them; "#" starts a comment).
    static std::vector<std::string> hostsFileAddresses(const std::string& hostsText, const std::string& name);
    // True when the resolved addresses are not empty and each is one that a line of the hosts text
    // gives the name: the name service answered from those lines and from nothing else.
    static bool answeredByHostsLines(const std::string& hostsText, const std::string& name,
                                     const std::vector<std::string>& resolved);
    // The same for /etc/hosts under the system root and the name's addresses from `resolve`.
    static bool resolvesThroughHostsFile(const std::string& name, const Resolver& resolve = &addresses);
};

} // namespace platform
