/*
 * Lists the host entries that the C library enumerates, for the one accepted command line. run
 * fetches one entry at a time with gethostent_r, and printEntry writes it out before the next
 * fetch reuses the buffer that the entry's pointers lead into.
 */
#include "Platform/tools/DsCacheUtilTool.h"

#include <cerrno>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>

namespace platform::tools {
namespace {

void printEntry(const hostent& entry, std::ostream& out) {
    const bool v6 = entry.h_addrtype == AF_INET6;
    // Built once, then repeated under every name: an entry with one alias prints its addresses
    // twice.
    std::string addresses;
    for (char** address = entry.h_addr_list; address && *address; ++address) {
        char text[INET6_ADDRSTRLEN] = {};
        if (::inet_ntop(entry.h_addrtype, *address, text, sizeof text) != nullptr) {
            addresses += (v6 ? "ipv6_address: " : "ip_address: ") + std::string(text) + "\n";
        }
    }
    std::vector<const char*> names;
    if (entry.h_name) {
        names.push_back(entry.h_name);
    }
    for (char** alias = entry.h_aliases; alias && *alias; ++alias) {
        names.push_back(*alias);
    }
    for (const char* name : names) {
        out << "name: " << name << "\n" << addresses << "\n";
    }
}

} // namespace

int DsCacheUtilTool::run(const ToolCall& call) {
    if (call.arguments != std::vector<std::string>{"-q", "host"}) {
        call.err << "Usage: dscacheutil -q host\n";
        return kExitUsage;
    }
    ::sethostent(0);
    std::vector<char> buffer(16384);
    for (;;) {
        hostent entry{};
        hostent* found = nullptr;
        int error = 0;
        const int status = ::gethostent_r(&entry, buffer.data(), buffer.size(), &found, &error);
        // ERANGE means the entry did not fit. The buffer doubles from 16 KiB up to 4 MiB; an entry
        // too large even for that ends the listing.
        if (status == ERANGE && buffer.size() < (1U << 22)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0 || found == nullptr) {
            break;
        }
        printEntry(*found, call.out);
    }
    ::endhostent();
    return kExitSuccess;
}

} // namespace platform::tools
