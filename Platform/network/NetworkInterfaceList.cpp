/*
 * Collects the network interfaces from a netlink link dump and fills in details from sysfs, the
 * port list and NetworkManager. The dump comes first and decides which interfaces exist; the later
 * lookups are keyed by the link's name. A detail that cannot be found leaves its field empty and
 * does not drop the interface. If the dump fails, the links received up to then are used, possibly
 * none.
 */
#include "Platform/network/NetworkInterfaceList.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include <libmnl/libmnl.h>

#include "Platform/network/EapolConfiguration.h"
#include "Platform/network/NetworkPorts.h"

namespace platform {
namespace {

// The kernel's view of this network namespace; not a system file, so not under the system root.
constexpr char kClassNet[] = "/sys/class/net/";

// Holds copies of the attributes, because the receive buffer they come from is overwritten by the
// next message block.
struct Link {
    int index = 0;
    unsigned short type = 0;
    unsigned flags = 0;
    std::string name;
    std::vector<unsigned char> address;
    std::optional<std::int64_t> mtu;
    std::optional<std::int64_t> minMtu;
    std::optional<std::int64_t> maxMtu;
};

int attributeCallback(const nlattr* attribute, void* data) {
    auto* table = static_cast<const nlattr**>(data);
    const int type = mnl_attr_get_type(attribute);
    // A newer kernel may send attribute types beyond IFLA_MAX. Skipping them keeps the index
    // inside the table, which has IFLA_MAX + 1 slots, and returning OK lets parsing go on.
    if (mnl_attr_type_valid(attribute, IFLA_MAX) < 0) {
        return MNL_CB_OK;
    }
    table[type] = attribute;
    return MNL_CB_OK;
}

// Runs once per link message: sorts the attributes into a table by type, then copies out the
// wanted ones. A slot stays null when the kernel did not send that attribute, so each is tested
// before use.
int linkCallback(const nlmsghdr* header, void* data) {
    auto* links = static_cast<std::vector<Link>*>(data);
    const auto* info = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(header));
    std::array<const nlattr*, IFLA_MAX + 1> table{};
    if (mnl_attr_parse(header, sizeof(*info), attributeCallback, table.data()) != MNL_CB_OK) {
        return MNL_CB_OK;
    }
    Link link;
    link.index = info->ifi_index;
    link.type = info->ifi_type;
    link.flags = info->ifi_flags;
    if (table[IFLA_IFNAME] != nullptr && mnl_attr_validate(table[IFLA_IFNAME], MNL_TYPE_STRING) >= 0) {
        link.name = mnl_attr_get_str(table[IFLA_IFNAME]);
    }
    if (table[IFLA_ADDRESS] != nullptr) {
        const auto* bytes = static_cast<const unsigned char*>(mnl_attr_get_payload(table[IFLA_ADDRESS]));
        link.address.assign(bytes, bytes + mnl_attr_get_payload_len(table[IFLA_ADDRESS]));
    }
    // Widened to 64 bits and optional, so that an absent attribute differs from a value of 0.
    const auto u32 = [&](int type) -> std::optional<std::int64_t> {
        if (table[type] == nullptr || mnl_attr_validate(table[type], MNL_TYPE_U32) < 0) {
            return std::nullopt;
        }
        return mnl_attr_get_u32(table[type]);
    };
    link.mtu = u32(IFLA_MTU);
    link.minMtu = u32(IFLA_MIN_MTU);
    link.maxMtu = u32(IFLA_MAX_MTU);
    // The name is the key for all later lookups, so a link without one is of no use.
    if (!link.name.empty()) {
        links->push_back(std::move(link));
    }
    return MNL_CB_OK;
}

std::vector<Link> dumpLinks() {
    std::vector<Link> links;
    std::unique_ptr<mnl_socket, decltype(&mnl_socket_close)> socket(mnl_socket_open(NETLINK_ROUTE), &mnl_socket_close);
    if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) {
        return links;
    }
    // The same buffer carries the request and then the replies. The header must not be read after
    // the first receive, which is why the sequence number is kept in a variable.
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = RTM_GETLINK;
    header->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    const auto sequence = static_cast<unsigned>(std::time(nullptr));
    // mnl_cb_run checks replies against this number and the port id and reports an error on a
    // mismatch, so answers to something else are not taken as links.
    header->nlmsg_seq = sequence;
    auto* request = static_cast<rtgenmsg*>(mnl_nlmsg_put_extra_header(header, sizeof(rtgenmsg)));
    request->rtgen_family = AF_PACKET;
    if (mnl_socket_sendto(socket.get(), header, header->nlmsg_len) < 0) {
        return links;
    }
    const unsigned portId = mnl_socket_get_portid(socket.get());
    while (true) {
        const ssize_t received = mnl_socket_recvfrom(socket.get(), buffer.data(), buffer.size());
        if (received <= 0) {
            break;
        }
        const int result = mnl_cb_run(buffer.data(), static_cast<size_t>(received), sequence, portId, linkCallback, &links);
        // The dump arrives in several parts. The result stays above MNL_CB_STOP while more is to
        // come; the end of the dump gives MNL_CB_STOP and an error gives less, and both end the
        // loop.
        if (result <= MNL_CB_STOP) {
            break;
        }
    }
    return links;
}

std::optional<std::string> readLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) {
        return std::nullopt;
    }
    return line;
}

std::string deviceType(const std::string& name) {
    std::ifstream uevent(std::string(kClassNet) + name + "/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line.starts_with("DEVTYPE=")) {
            // The prefix is 8 characters long, so "DEVTYPE=bridge" gives "bridge". A device
            // without such a line, or without the file, gives an empty text.
            return line.substr(8);
        }
    }
    return {};
}

bool exists(const std::string& path) {
    std::ifstream probe(path);
    return static_cast<bool>(probe) || std::ifstream(path + "/.").good();
}

// Order matters: wireless, bridge, bond and VLAN devices commonly carry the ARPHRD_ETHER link type
// too, so the general Ethernet test has to come last.
std::optional<std::string> interfaceType(const Link& link) {
    const std::string devtype = deviceType(link.name);
    const bool wireless = devtype == "wlan" || exists(std::string(kClassNet) + link.name + "/wireless") ||
                          exists(std::string(kClassNet) + link.name + "/phy80211");
    if (wireless) {
        return "IEEE80211";
    }
    if (devtype == "bridge") {
        return "Bridge";
    }
    if (devtype == "bond") {
        return "Bond";
    }
    if (devtype == "vlan") {
        return "VLAN";
    }
    if (link.type == ARPHRD_ETHER) {
        return "Ethernet"; // also virtual Ethernet (veth, zt…)
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> NetworkInterfaceList::mediaSubTypeForSpeed(long long megabits) {
    // Only exact speeds match: 2500 gives none, and so does the -1 that a driver may report for an
    // unknown speed.
    switch (megabits) {
    case 10:
        return "10baseT/UTP";
    case 100:
        return "100baseTX";
    case 1000:
        return "1000baseT";
    case 10000:
        return "10GbaseT";
    default:
        return std::nullopt;
    }
}

std::vector<NetworkInterfaceList::Interface> NetworkInterfaceList::copyAll() {
    auto links = dumpLinks();
    // The order of the result is set here by the kernel's index and does not rely on the order of
    // the dump.
    std::ranges::sort(links, {}, &Link::index);
    // Port names and MAC texts come from the one place the networksetup stand-in uses too.
    std::map<std::string, NetworkPort> ports;
    for (auto& port : NetworkPorts::list()) {
        // emplace keeps the first port if a device is listed twice.
        ports.emplace(port.device, port);
    }
    // One object for the whole run, so all interfaces share a single bus connection.
    const EapolConfiguration eapol;
    std::vector<Interface> interfaces;
    for (const auto& link : links) {
        if ((link.flags & IFF_LOOPBACK) != 0 || link.type == ARPHRD_LOOPBACK) {
            continue;
        }
        Interface interface;
        interface.bsdName = link.name;
        interface.interfaceType = interfaceType(link);
        if (const auto port = ports.find(link.name); port != ports.end()) {
            interface.localizedDisplayName = port->second.name;
        }
        if (const auto mac = NetworkPorts::macText(link.address.data(), link.address.size()); !mac.empty()) {
            interface.hardwareAddress = mac;
        }
        if (link.mtu) {
            // The range is kept only together with a current MTU; a limit the kernel left out
            // becomes 0.
            interface.mtu = Mtu{*link.mtu, link.minMtu.value_or(0), link.maxMtu.value_or(0)};
        }
        // Reading this file fails for many links that are down or have no speed, and readLine then
        // gives none. Text that is not a number, or is too large, makes stoll throw, which is
        // caught so that one link cannot end the listing.
        if (const auto speed = readLine(std::string(kClassNet) + link.name + "/speed")) {
            try {
                interface.mediaSubType = mediaSubTypeForSpeed(std::stoll(*speed));
            } catch (const std::exception&) {
                // an unreadable speed leaves the media unknown
            }
        }
        // Blocks on the bus for each interface in turn, so with a slow NetworkManager the total
        // time grows with the number of links.
        interface.eapolConfiguration = eapol.copyDescription(link.name);
        interfaces.push_back(std::move(interface));
    }
    return interfaces;
}

} // namespace platform
