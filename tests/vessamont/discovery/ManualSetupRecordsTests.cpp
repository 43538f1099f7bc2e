/*
 * Checks how the JSON bodies of a manual server setup are turned into two plain records.
 * ManualServerSettings is filled by its static parse(), ServerOverrides by its constructor, and
 * each test feeds a literal body and compares the resulting fields. Both readers are lenient: a
 * missing or wrongly typed value leaves an empty string, or 0 for the port, and does not throw.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "Vessamont_Connect/discovery/ManualServerSettings.h"
#include "Vessamont_Connect/discovery/ServerOverrides.h"

using nlohmann::json;
using vessamont::ManualServerSettings;
using vessamont::ServerOverrides;

TEST(ManualServerSettings, EmptyBodyGivesEmptyRecord) {
    const auto s = ManualServerSettings::parse(json::object());
    EXPECT_EQ(s.networkInterfaceType, "");
    EXPECT_EQ(s.portNumber, 0);
    EXPECT_EQ(s.ipAddress, "");
    EXPECT_EQ(s.networkInterfaceName, "");
    EXPECT_EQ(s.serverIpOverride, "");
    EXPECT_EQ(s.netmaskOverride, "");
}

TEST(ManualServerSettings, FillsEveryFieldFromAFullBody) {
    // Some keys and fields differ in name: directPortNumber fills portNumber, and
    // selectedInterface.serviceName fills networkInterfaceName.
    const auto s = ManualServerSettings::parse(json::parse(R"({
        "networkInterfaceType": "direct", "directPortNumber": 7,
        "selectedInterface": {"serviceName": "Ethernet 2", "ipAddress": "10.0.0.9"},
        "serverIpOverride": "10.0.0.1", "netmaskOverride": "255.255.255.0"})"));
    EXPECT_EQ(s.networkInterfaceType, "direct");
    EXPECT_EQ(s.portNumber, 7);
    EXPECT_EQ(s.networkInterfaceName, "Ethernet 2");
    EXPECT_EQ(s.ipAddress, "10.0.0.9");
    EXPECT_EQ(s.serverIpOverride, "10.0.0.1");
    EXPECT_EQ(s.netmaskOverride, "255.255.255.0");
}

TEST(ManualServerSettings, TopLevelAddressWinsOverTheSelectedInterfaces) {
    const auto both = ManualServerSettings::parse(json::parse(
        R"({"selectedInterface": {"ipAddress": "10.0.0.9"}, "ipAddress": "192.168.1.4"})"));
    EXPECT_EQ(both.ipAddress, "192.168.1.4");
    // Without a top-level address the nested one is the fallback, so the order of precedence
    // matters only when both are present.
    const auto nestedOnly = ManualServerSettings::parse(json::parse(R"({"selectedInterface": {"ipAddress": "10.0.0.9"}})"));
    EXPECT_EQ(nestedOnly.ipAddress, "10.0.0.9");
}

// Looking up a key in a JSON string throws in nlohmann::json, so the parser has to check the type
// of selectedInterface before reading from it.
TEST(ManualServerSettings, SelectedInterfaceThatIsNotADictionaryIsIgnored) {
    const auto s = ManualServerSettings::parse(json::parse(R"({"selectedInterface": "en0", "ipAddress": "1.2.3.4"})"));
    EXPECT_EQ(s.networkInterfaceName, "");
    EXPECT_EQ(s.ipAddress, "1.2.3.4");
}

// A whole number counts even when written as 5.0, and -3 passes because the sign is not checked.
// 1e300 is whole but does not fit into 64 bits, and 18446744073709551615 is 2^64 - 1, which a
// plain cast to int64 would turn into -1; both must give 0. Text, booleans and null are not
// converted.
TEST(ManualServerSettings, PortNumberOnlyFromAnExactWholeNumber) {
    const struct {
        const char* body;
        std::int64_t expected;
    } cases[] = {
        {R"({"directPortNumber": 5})", 5},
        {R"({"directPortNumber": 5.0})", 5},
        {R"({"directPortNumber": -3})", -3},
        {R"({"directPortNumber": "5"})", 0},
        {R"({"directPortNumber": 5.5})", 0},
        {R"({"directPortNumber": 1e300})", 0},
        {R"({"directPortNumber": 18446744073709551615})", 0},
        {R"({"directPortNumber": true})", 0},
        {R"({"directPortNumber": null})", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ManualServerSettings::parse(json::parse(c.body)).portNumber, c.expected) << c.body;
    }
}

// The address is wrong at both levels here, false at the top and null inside, so neither source
// may leave anything behind.
TEST(ManualServerSettings, WrongTypesLeaveFieldsEmpty) {
    const auto s = ManualServerSettings::parse(json::parse(
        R"({"networkInterfaceType": 1, "serverIpOverride": [], "netmaskOverride": {}, "ipAddress": false,
            "selectedInterface": {"serviceName": 3, "ipAddress": null}})"));
    EXPECT_EQ(s.networkInterfaceType, "");
    EXPECT_EQ(s.serverIpOverride, "");
    EXPECT_EQ(s.netmaskOverride, "");
    EXPECT_EQ(s.ipAddress, "");
    EXPECT_EQ(s.networkInterfaceName, "");
}

TEST(ServerOverrides, TakesTextValuesAndIgnoresOthers) {
    const ServerOverrides empty(json::object());
    EXPECT_EQ(empty.serverIpAddressOverride, "");
    EXPECT_EQ(empty.serverIdOverride, "");
    EXPECT_EQ(empty.serverIpIdOverrideType, "");
    EXPECT_EQ(empty.netmaskOverride, "");

    // The number 12 is not turned into the text "12", and this one bad value does not keep the
    // other three from being read.
    const ServerOverrides o(json::parse(R"({"serverIpAddressOverride": "10.1.2.3", "serverIdOverride": 12,
        "serverIpIdOverrideType": "ip", "netmaskOverride": "255.255.0.0"})"));
    EXPECT_EQ(o.serverIpAddressOverride, "10.1.2.3");
    EXPECT_EQ(o.serverIdOverride, "");
    EXPECT_EQ(o.serverIpIdOverrideType, "ip");
    EXPECT_EQ(o.netmaskOverride, "255.255.0.0");
}
