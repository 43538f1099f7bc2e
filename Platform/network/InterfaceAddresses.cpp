/*
 * Copies the getifaddrs list into plain values, one entry per list node, so an interface appears
 * once for each address it has. Entries of other families, or without an address, are kept but get
 * no numeric text.
 */
#include "Platform/network/InterfaceAddresses.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

namespace platform {
namespace {

// getnameinfo wants the exact structure size of the family. list() asks only for the two IP
// families, so the default is just a fallback.
socklen_t addressLength(const sockaddr* address) {
    switch (address->sa_family) {
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_INET6:
        return sizeof(sockaddr_in6);
    default:
        return sizeof(sockaddr_storage);
    }
}

} // namespace

std::optional<std::vector<InterfaceAddress>> InterfaceAddresses::list() {
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0) {
        return std::nullopt;
    }
    // Frees the list on every way out, which is fine because the entries hold copies of the texts.
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> release(head, freeifaddrs);
    std::vector<InterfaceAddress> entries;
    for (const ifaddrs* entry = head; entry != nullptr; entry = entry->ifa_next) {
        InterfaceAddress item;
        item.interfaceName = entry->ifa_name ? entry->ifa_name : "";
        item.flags = entry->ifa_flags;
        item.hasAddress = entry->ifa_addr != nullptr;
        if (item.hasAddress) {
            item.family = entry->ifa_addr->sa_family;
            if (item.family == AF_INET || item.family == AF_INET6) {
                char host[NI_MAXHOST] = {};
                if (getnameinfo(entry->ifa_addr, addressLength(entry->ifa_addr), host, sizeof host, nullptr, 0,
                                NI_NUMERICHOST) == 0) {
                    item.numericHost = std::string(host);
                }
            }
        }
        entries.push_back(std::move(item));
    }
    return entries;
}

} // namespace platform
