/*
 * Tests how the program decides that it has a network. The parameterized cases hand route table
 * text and a fake attribute reader straight to hasUsableDefaultRoute(), so no real interface is
 * involved. The last test runs the full query against files written under the test system root,
 * and those files must be removed again because the root lies outside the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "Platform/network/NetworkReachability.h"
#include "Vessamont_Connect/shell/Reachability.h"
#include "support/TestEnvironment.h"

namespace {

using testsupport::TestEnvironment;

// Each table needs this line first, because the parser skips the first line whatever it holds. One
// case passes a valid route without it and expects false.
constexpr const char* kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Destination and mask of all zeros make this the default route. The flags value 0003 has its
// lowest bit set, meaning the route is up; the case with 0002 differs only in that bit and must be
// refused.
constexpr const char* kDefaultViaEth0 = "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
// A route with a nonzero destination, which on its own must not count as a connection.
constexpr const char* kLanOnEth0 = "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";

// Interface flags as /sys/class/net/<name>/flags writes them, and the carrier file.
constexpr const char* kUp = "0x1003\n";
// Differs from kUp only in the lowest bit, the one that says the interface is up.
constexpr const char* kDown = "0x1002\n";
constexpr const char* kCarrier = "1\n";
constexpr const char* kNoCarrier = "0\n";

// One table with the interface files that go with it. A file left out of the map is seen by the
// code under test as an empty string.
struct RouteCase {
    const char* what;
    std::string table;
    std::map<std::string, std::string> flags; // "<interface>/<attribute>" -> file text
    bool usable;
};

// GoogleTest finds this function by argument lookup and uses it to print the parameter; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.what; }

class RouteTables : public ::testing::TestWithParam<RouteCase> {};

// The scan must not stop at the first default route: with eth0 down and wlan0 up with a carrier,
// the expected result is true. Damaged lines before a good one must not end it either.
TEST_P(RouteTables, DecidesFromDefaultRouteAndInterface) {
    const auto& c = GetParam();
    const bool usable = platform::NetworkReachability::hasUsableDefaultRoute(
        c.table, [&](const std::string& name, const std::string& attribute) {
        auto it = c.flags.find(name + "/" + attribute);
        // Stands for an unreadable file; with no flags to read, the interface must count as not
        // usable.
        return it == c.flags.end() ? std::string() : it->second;
    });
    EXPECT_EQ(usable, c.usable) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Reachability, RouteTables,
    ::testing::Values(
        RouteCase{"default route on an up interface", std::string(kHeader) + kDefaultViaEth0 + kLanOnEth0,
                  {{"eth0/flags", kUp}, {"eth0/carrier", kCarrier}}, true},
        RouteCase{"no default route", std::string(kHeader) + kLanOnEth0, {{"eth0/flags", kUp}, {"eth0/carrier", kCarrier}}, false},
        RouteCase{"default route on a down interface", std::string(kHeader) + kDefaultViaEth0,
                  {{"eth0/flags", kDown}}, false},
        RouteCase{"interface up without a carrier", std::string(kHeader) + kDefaultViaEth0,
                  {{"eth0/flags", kUp}, {"eth0/carrier", kNoCarrier}}, false},
        RouteCase{"interface flags unreadable", std::string(kHeader) + kDefaultViaEth0, {}, false},
        RouteCase{"default route not up", std::string(kHeader) + "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
                  {{"eth0/flags", kUp}, {"eth0/carrier", kCarrier}}, false},
        RouteCase{"second default route on an up interface",
                  std::string(kHeader) + kDefaultViaEth0 + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
                  {{"eth0/flags", kDown}, {"wlan0/flags", kUp}, {"wlan0/carrier", kCarrier}}, true},
        RouteCase{"header only", kHeader, {}, false},
        RouteCase{"the first line is the header, never a route", "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
                  {{"eth0/flags", kUp}, {"eth0/carrier", kCarrier}}, false},
        RouteCase{"damaged lines are skipped", std::string(kHeader) + "eth0\tzz\t0\n" + "eth0\t00000000\n" + kDefaultViaEth0,
                  {{"eth0/flags", kUp}, {"eth0/carrier", kCarrier}}, true}),
    [](const auto& paramInfo) { return "case" + std::to_string(paramInfo.index); });

// The whole query reads the route table and the interface flags through the system root.
TEST(Reachability, ReadsRouteTableAndFlagsUnderTheSystemRoot) {
    const auto route = TestEnvironment::sysroot() + "/proc/net/route";
    const auto flags = TestEnvironment::sysroot() + "/sys/class/net/eth0/flags";
    const auto carrier = TestEnvironment::sysroot() + "/sys/class/net/eth0/carrier";

    // Starts from a known state; remove() merely returns false when the file is not there.
    std::filesystem::remove(route);
    EXPECT_FALSE(vessamont::Reachability::isConnectedToNetwork()) << "no route table";

    TestEnvironment::writeFile(route, std::string(kHeader) + kDefaultViaEth0);
    TestEnvironment::writeFile(flags, kUp);
    TestEnvironment::writeFile(carrier, kCarrier);
    EXPECT_TRUE(vessamont::Reachability::isConnectedToNetwork());

    // Only the flags change, while route and carrier stay good, so a false result here comes from
    // the flags. It also shows that the files are read again on each call.
    TestEnvironment::writeFile(flags, kDown);
    EXPECT_FALSE(vessamont::Reachability::isConnectedToNetwork());

    // The checks above are EXPECT and not ASSERT, so a failed one does not return early and this
    // cleanup is still reached.
    std::filesystem::remove(route);
    std::filesystem::remove(flags);
    std::filesystem::remove(carrier);
}

} // namespace
