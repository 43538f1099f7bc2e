// Which set-up request bodies are used, refused silently for their shape, or refused with the
// field named for the user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Vessamont_Connect/discovery/SetupRequestCheck.h"

namespace {

using vessamont::ManualServerSettings;
using vessamont::SetupRequestCheck;
using Result = SetupRequestCheck::Result;
using Refusal = SetupRequestCheck::Refusal;
using nlohmann::json;

// A Result without a value means the body is used. A Refusal built without a message stands for
// the wrong shape, and one with a message names the field, so EXPECT_EQ tells the two refusals
// apart.
const Result kUsed = std::nullopt;
const Result kShape = Refusal{};
const Result kServer = Refusal{SetupRequestCheck::kServerIpAddressInvalid};
const Result kClient = Refusal{SetupRequestCheck::kClientIpAddressInvalid};
const Result kNetmask = Refusal{SetupRequestCheck::kNetmaskInvalid};
const Result kPort = Refusal{SetupRequestCheck::kPortNumberInvalid};
const Result kSerial = Refusal{SetupRequestCheck::kSerialNumberInvalid};

// Feeds the failure messages. A refusal for the shape carries no text and so prints as a pair of
// empty quotes.
std::string describe(const Result& result) {
    return result ? "refused: '" + result->error + "'" : "used";
}

// Starts from a complete body and lays the changes over it. A null value removes its key, so null
// here means "missing" and cannot stand for a null sent by the page. Other values replace the
// whole entry: an empty object for selectedInterface leaves an interface without a name.
json connectBody(json changes) {
    json body = {{"serverIpAddress", "172.27.250.1"},
                 {"clientIpAddress", "172.27.250.2"},
                 {"netmaskOverride", "255.255.255.0"},
                 {"selectedInterface", {{"localizedDisplayName", "Ethernet"}}}};
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null()) {
            body.erase(key);
        } else {
            body[key] = value;
        }
    }
    return body;
}

TEST(SetupRequestCheck, ConnectBodies) {
    struct Case {
        std::string what;
        json body;
        Result expected;
    };
    const std::vector<Case> cases = {
        {"complete", connectBody({}), kUsed},
        {"DHCP with any client text", connectBody({{"useDhcp", true}, {"clientIpAddress", "dhcp please"}}), kUsed},
        {"DHCP false needs the client address", connectBody({{"useDhcp", false}, {"clientIpAddress", ""}}), kClient},
        {"useDhcp not a Boolean", connectBody({{"useDhcp", 1}}), kShape},
        {"server missing", connectBody({{"serverIpAddress", nullptr}}), kShape},
        {"server a number", connectBody({{"serverIpAddress", 7}}), kShape},
        {"interface a text", connectBody({{"selectedInterface", "Ethernet"}}), kShape},
        {"interface missing", connectBody({{"selectedInterface", nullptr}}), kShape},
        {"interface without a name is used", connectBody({{"selectedInterface", json::object()}}), kUsed},
        {"server with a shell word", connectBody({{"serverIpAddress", "1.2.3.4; rm -rf /"}}), kServer},
        {"server with a leading zero", connectBody({{"serverIpAddress", "172.027.250.1"}}), kServer},
        {"server empty", connectBody({{"serverIpAddress", ""}}), kServer},
        {"client out of range", connectBody({{"clientIpAddress", "172.27.250.256"}}), kClient},
        {"client a name", connectBody({{"clientIpAddress", "vessamont"}}), kClient},
        {"netmask with a gap", connectBody({{"netmaskOverride", "255.0.255.0"}}), kNetmask},
        {"netmask empty", connectBody({{"netmaskOverride", ""}}), kNetmask},
        {"netmask /16", connectBody({{"netmaskOverride", "255.255.0.0"}}), kUsed},
        {"server checked before the netmask",
         connectBody({{"serverIpAddress", "x"}, {"netmaskOverride", "x"}}), kServer},
        {"not an object", json::array(), kShape},
    };
    for (const auto& c : cases) {
        // The second call sits in the failure message, which gtest evaluates when the comparison
        // fails.
        EXPECT_EQ(SetupRequestCheck::connectService(c.body), c.expected)
            << c.what << ": " << describe(SetupRequestCheck::connectService(c.body));
    }
}

TEST(SetupRequestCheck, RemoteConnectBodies) {
    EXPECT_EQ(SetupRequestCheck::connectRemoteService({{"serverIpAddress", "10.147.17.5"}}), kUsed);
    // The address has to fill the whole string: a valid start followed by a line break and more
    // text is still refused.
    EXPECT_EQ(SetupRequestCheck::connectRemoteService({{"serverIpAddress", "10.147.17.5\n127.0.0.1 x"}}), kServer);
    EXPECT_EQ(SetupRequestCheck::connectRemoteService({{"serverIpAddress", true}}), kShape);
    EXPECT_EQ(SetupRequestCheck::connectRemoteService(json::object()), kShape);
}

TEST(SetupRequestCheck, DisconnectBodies) {
    std::vector<std::string> serialsAsked;
    // Stands in for the caller's serial rule: it accepts "good" and records what it was asked, so
    // the test can also see that the rule was consulted.
    const auto serialIsValid = [&](const std::string& serial) {
        serialsAsked.push_back(serial);
        return serial == "good";
    };
    struct Case {
        std::string what;
        json body;
        Result expected;
    };
    // One entry that is not a text spoils the shape of the whole list, and one text that is no
    // address refuses it by name. An empty list has the right shape but is refused as a missing
    // server address.
    const std::vector<Case> cases = {
        {"two addresses", {{"ipv4", {"172.27.250.1", "10.0.0.1"}}, {"serial", "good"}}, kUsed},
        {"no address", {{"ipv4", json::array()}, {"serial", "good"}}, kServer},
        {"a short address", {{"ipv4", {"127"}}, {"serial", "good"}}, kServer},
        {"one bad among good", {{"ipv4", {"172.27.250.1", "localhost"}}, {"serial", "good"}}, kServer},
        {"a number in the list", {{"ipv4", {"172.27.250.1", 5}}, {"serial", "good"}}, kShape},
        {"ipv4 a text", {{"ipv4", "172.27.250.1"}, {"serial", "good"}}, kShape},
        {"serial missing", {{"ipv4", {"172.27.250.1"}}}, kShape},
        {"serial refused", {{"ipv4", {"172.27.250.1"}}, {"serial", "../x"}}, kSerial},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetupRequestCheck::disconnectService(c.body, serialIsValid), c.expected)
            << c.what << ": " << describe(SetupRequestCheck::disconnectService(c.body, serialIsValid));
    }
    // Proves that kSerial came from the supplied rule, which was handed the serial unchanged.
    EXPECT_NE(std::find(serialsAsked.begin(), serialsAsked.end(), "../x"), serialsAsked.end());
}

TEST(SetupRequestCheck, ManualSetups) {
    struct Case {
        std::string what;
        std::string type;
        std::int64_t port;
        std::string ip;
        std::string serverOverride;
        std::string netmask;
        Result expected;
    };
    const std::vector<Case> cases = {
        {"direct 7", "direct", 7, "", "", "", kUsed},
        {"direct 1", "direct", 1, "", "", "", kUsed},
        {"direct 255", "direct", 255, "", "", "", kUsed},
        {"direct 0 (missing)", "direct", 0, "", "", "", kPort},
        {"direct 256", "direct", 256, "", "", "", kPort},
        {"direct -3", "direct", -3, "", "", "", kPort},
        {"ipAddress", "ipAddress", 0, "172.27.250.2", "", "", kUsed},
        {"ipAddress empty", "ipAddress", 0, "", "", "", kClient},
        {"ipAddress bad", "ipAddress", 0, "172.27.250", "", "", kClient},
        {"dhcp ignores the port and address", "dhcp", 0, "x", "", "", kUsed},
        {"unknown mode", "bridge", 0, "x", "", "", kUsed},
        {"server override", "dhcp", 0, "", "172.27.250.1", "255.255.0.0", kUsed},
        {"server override bad", "dhcp", 0, "", "172.27.250.1'", "", kServer},
        {"netmask bad", "dhcp", 0, "", "", "255.255.255.1", kNetmask},
    };
    for (const auto& c : cases) {
        // New settings for each row, so that nothing from the row before can decide the result.
        ManualServerSettings settings;
        settings.networkInterfaceType = c.type;
        settings.portNumber = c.port;
        settings.ipAddress = c.ip;
        settings.serverIpOverride = c.serverOverride;
        settings.netmaskOverride = c.netmask;
        EXPECT_EQ(SetupRequestCheck::manualSetup(settings), c.expected)
            << c.what << ": " << describe(SetupRequestCheck::manualSetup(settings));
    }
}

} // namespace
