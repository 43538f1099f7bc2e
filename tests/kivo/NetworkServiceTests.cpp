/*
 * Checks how a NetworkService record is built from networksetup output, using a shell script
 * installed in the tool's place. NetworkService::make() runs the tool twice: -getinfo with the
 * service's name fills the configuration and address fields, and -listnetworkserviceorder fills
 * the hardware port and device. The fake must therefore be installed before make() is called, and
 * it replaces the one shared tool path under the test root. The parsing tests feed one of the two
 * outputs and leave the other empty, so a wrong field points to one parser. The last tests cover
 * the JSON form and use from two threads.
 */
#include "KivoClientKit/NetworkService.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestEnvironment.h"

using kivo::NetworkService;
using testsupport::TestEnvironment;

namespace {

// A fake networksetup under the test system root: prints the recorded output for -getinfo or
// -listnetworkserviceorder, exits with the chosen status and appends each call's arguments, each
// in brackets, as one line of a call log.
class FakeNetworkSetup {
public:
    // The outputs are kept in files and printed with cat, so quotes, carriage returns and bytes
    // that aren't UTF-8 reach the parser unchanged, with no shell quoting to get right. The output
    // is printed even when the status is nonzero, which lets a test show that good text from a
    // failed run is ignored. Any other first argument exits with 64.
    FakeNetworkSetup(const std::string& getInfoOutput, const std::string& serviceOrderOutput,
                     int getInfoStatus = 0, int serviceOrderStatus = 0) {
        dir_ = TestEnvironment::makeTempDir("networksetup");
        TestEnvironment::writeFile(dir_ + "/getinfo", getInfoOutput);
        TestEnvironment::writeFile(dir_ + "/order", serviceOrderOutput);
        TestEnvironment::installFakeTool("/usr/sbin/networksetup",
                                         "#!/bin/sh\n"
                                         "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + dir_ + "/calls'\n"
                                         "echo >> '" + dir_ + "/calls'\n"
                                         "case \"$1\" in\n"
                                         "  -getinfo) cat '" + dir_ + "/getinfo'; exit " + std::to_string(getInfoStatus) + ";;\n"
                                         "  -listnetworkserviceorder) cat '" + dir_ + "/order'; exit " +
                                             std::to_string(serviceOrderStatus) + ";;\n"
                                         "esac\n"
                                         "exit 64\n");
    }

    std::vector<std::string> calls() const {
        std::istringstream in(TestEnvironment::readFile(dir_ + "/calls"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::string dir_;
};

// The port cases below keep pointers into this string through c_str(), so it has to stay unchanged
// and outlive them.
const std::string kServiceOrder =
    "An asterisk (*) denotes that a network service is disabled.\n"
    "(1) Ethernet\n"
    "(Hardware Port: Ethernet, Device: en0)\n"
    "\n"
    "(2) Wi-Fi\n"
    "(Hardware Port: Wi-Fi, Device: en1)\n"
    "\n";

// Expected values are given by position, so the order here must match the one in fieldsOf(). Every
// member is text, so an empty initializer list stands for a record with nothing filled in.
struct Fields {
    std::string configuration, ipAddress, subnetMask, routerAddress, iPv6Status, iPv6IPAddress,
        iPv5RouterAddress, hardwareAddress;
};

Fields fieldsOf(const NetworkService& s) {
    return {s.configuration(), s.ipAddress(),     s.subnetMask(),        s.routerAddress(),
            s.iPv6Status(),    s.iPv6IPAddress(), s.iPv5RouterAddress(), s.hardwareAddress()};
}

void expectFields(const NetworkService& s, const Fields& want) {
    const Fields got = fieldsOf(s);
    EXPECT_EQ(got.configuration, want.configuration);
    EXPECT_EQ(got.ipAddress, want.ipAddress);
    EXPECT_EQ(got.subnetMask, want.subnetMask);
    EXPECT_EQ(got.routerAddress, want.routerAddress);
    EXPECT_EQ(got.iPv6Status, want.iPv6Status);
    EXPECT_EQ(got.iPv6IPAddress, want.iPv6IPAddress);
    EXPECT_EQ(got.iPv5RouterAddress, want.iPv5RouterAddress);
    EXPECT_EQ(got.hardwareAddress, want.hardwareAddress);
}

} // namespace

// The service name contains a blank and must arrive as one argument, which the brackets in the
// call log make visible. The log also fixes the order of the two runs.
TEST(NetworkServiceTest, FillsRecordFromRecordedOutputsAndRunsTheToolWithExactArguments) {
    FakeNetworkSetup tool("DHCP Configuration\n"
                          "IP address: 10.0.0.2\n"
                          "Subnet mask: 255.255.255.0\n"
                          "Router: 10.0.0.1\n"
                          "Client ID: \n"
                          "IPv6: Automatic\n"
                          "IPv6 IP address: none\n"
                          "IPv6 Router: none\n"
                          "Ethernet Address: 3c:07:54:12:ab:cd\n",
                          kServiceOrder);
    const auto service = NetworkService::make("Wi-Fi Hotspot");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(tool.calls(), (std::vector<std::string>{"[-getinfo][Wi-Fi Hotspot]", "[-listnetworkserviceorder]"}));

    EXPECT_EQ(service->serviceName(), "Wi-Fi Hotspot");
    expectFields(*service, {"DHCP", "10.0.0.2", "255.255.255.0", "10.0.0.1", "Automatic", "none", "none",
                            "3c:07:54:12:ab:cd"});
    // "Client ID: " consists of the label and its blank, so deleting both leaves empty text.
    EXPECT_EQ(service->clientID(), "");
    // Neither output supplies this field; it stays empty until its setter is used.
    EXPECT_EQ(service->activeStatus(), "");
}

struct InfoCase {
    const char* what;
    const char* output;
    Fields want;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.what; }

class NetworkServiceInfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(NetworkServiceInfoTest, AppliesTheFirstMatchingRowPerLine) {
    FakeNetworkSetup tool(GetParam().output, "");
    const auto service = NetworkService::make("Ethernet");
    expectFields(*service, GetParam().want);
}

// Each line fills at most one field, and the IPv6 labels have to be tried before the shorter IPv4
// ones. Otherwise "IPv6 IP address: fe80::1" would match "IP address: " and leave "IPv6 fe80::1"
// in the IPv4 field. The case names become part of the test names, so they must be unique and use
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Rows, NetworkServiceInfoTest,
    ::testing::Values(
        // The IPv6 address and router lines hold "IP address:" and "Router:" too.
        InfoCase{"ipv6_lines_after_ipv4", "IP address: 10.0.0.2\nRouter: 10.0.0.1\nIPv6 IP address: fe80::1\nIPv6 Router: fe80::2\n",
                 {"", "10.0.0.2", "", "10.0.0.1", "", "fe80::1", "fe80::2", ""}},
        InfoCase{"ipv6_lines_before_ipv4", "IPv6 Router: fe80::2\nIPv6 IP address: fe80::1\nRouter: 10.0.0.1\nIP address: 10.0.0.2\n",
                 {"", "10.0.0.2", "", "10.0.0.1", "", "fe80::1", "fe80::2", ""}},
        InfoCase{"ipv6_lines_only", "IPv6 IP address: fe80::1\nIPv6 Router: fe80::2\n",
                 {"", "", "", "", "", "fe80::1", "fe80::2", ""}},
        InfoCase{"manual_and_wifi", "Manual Configuration\nWi-Fi ID: a4:83:e7:00:11:22\n",
                 {"Manual", "", "", "", "", "", "", "a4:83:e7:00:11:22"}},
        InfoCase{"other_configuration_line", "BOOTP Configuration\n", {"", "", "", "", "", "", "", ""}},
        // A label with nothing after its colon keeps the whole line.
        InfoCase{"label_without_blank", "Subnet mask:\nRouter:\n",
                 {"", "", "Subnet mask:", "Router:", "", "", "", ""}},
        // Only the label and one blank go; other blanks stay, every occurrence is deleted.
        InfoCase{"blanks_kept", "IP address:  10.0.0.2 \nSubnet mask: 255.0.0.0 Subnet mask: x\n",
                 {"", " 10.0.0.2 ", "255.0.0.0 x", "", "", "", "", ""}},
        InfoCase{"last_line_wins", "IP address: 10.0.0.2\nIP address: 10.0.0.3\nDHCP Configuration\nManual Configuration\n",
                 {"Manual", "10.0.0.3", "", "", "", "", "", ""}},
        // Lines are cut at line feeds only; a carriage return stays in the value.
        InfoCase{"crlf", "IP address: 10.0.0.2\r\n", {"", "10.0.0.2\r", "", "", "", "", "", ""}},
        InfoCase{"no_final_line_feed", "IPv6: Off", {"", "", "", "", "Off", "", "", ""}}),
    [](const auto& param) { return std::string(param.param.what); });

struct PortCase {
    const char* what;
    const char* serviceName;
    const char* order;
    const char* hardwarePort;
    const char* deviceEn;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.what; }

class NetworkServicePortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(NetworkServicePortTest, TakesThePortLineAfterTheServiceLine) {
    FakeNetworkSetup tool("", GetParam().order);
    const auto service = NetworkService::make(GetParam().serviceName);
    EXPECT_EQ(service->hardwarePort(), GetParam().hardwarePort);
    EXPECT_EQ(service->deviceEn(), GetParam().deviceEn);
}

// For Wi-Fi the search stops at "(2) Wi-Fi" and reads the next port line, "(Hardware Port: Wi-Fi,
// Device: en1)", into "Wi-Fi" and "en1". A port line that comes before the service's line doesn't
// count, and an empty name matches nothing. A device that is present but empty still lets the port
// be set, unlike a port line with no device part.
INSTANTIATE_TEST_SUITE_P(
    ServiceOrder, NetworkServicePortTest,
    ::testing::Values(
        PortCase{"first_service", "Ethernet", kServiceOrder.c_str(), "Ethernet", "en0"},
        PortCase{"second_service", "Wi-Fi", kServiceOrder.c_str(), "Wi-Fi", "en1"},
        PortCase{"empty_name", "", kServiceOrder.c_str(), "", ""},
        PortCase{"unknown_service", "Bluetooth PAN", kServiceOrder.c_str(), "", ""},
        // The name test is a substring test: "Ethernet" first occurs in the Thunderbolt line.
        PortCase{"substring_match", "Ethernet",
                 "(1) Thunderbolt Ethernet\n(Hardware Port: Thunderbolt Ethernet, Device: en5)\n(2) Ethernet\n"
                 "(Hardware Port: Ethernet, Device: en0)\n",
                 "Thunderbolt Ethernet", "en5"},
        // Every ")" goes, also one inside the port's name.
        PortCase{"parenthesis_in_port", "Bluetooth",
                 "(1) Bluetooth\n(Hardware Port: Bluetooth (PAN), Device: en6)\n", "Bluetooth (PAN", "en6"},
        // A port line without a device sets nothing and ends the search.
        PortCase{"port_without_device", "Ethernet",
                 "(1) Ethernet\n(Hardware Port: Ethernet)\n(Hardware Port: Other, Device: en9)\n", "", ""},
        PortCase{"empty_device", "VPN", "(1) VPN\n(Hardware Port: VPN, Device: )\n", "VPN", ""},
        PortCase{"no_port_line_after_service", "Wi-Fi", "(Hardware Port: Wi-Fi, Device: en1)\n(1) Wi-Fi\n", "", ""}),
    [](const auto& param) { return std::string(param.param.what); });

// The outputs are std::string here because some cases join text at run time; a plain pointer would
// be left pointing at a destroyed temporary.
struct FailureCase {
    const char* what;
    int getInfoStatus;
    int serviceOrderStatus;
    std::string getInfo;
    std::string order;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class NetworkServiceFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(NetworkServiceFailureTest, LeavesEveryFieldButTheNameEmpty) {
    const FailureCase& c = GetParam();
    FakeNetworkSetup tool(c.getInfo, c.order, c.getInfoStatus, c.serviceOrderStatus);
    const auto service = NetworkService::make("Ethernet");
    // The second run takes place even when the first has failed.
    EXPECT_EQ(tool.calls().size(), 2u);
    EXPECT_EQ(service->serviceName(), "Ethernet");
    expectFields(*service, {});
    EXPECT_EQ(service->hardwarePort(), "");
    EXPECT_EQ(service->deviceEn(), "");
    EXPECT_EQ(service->description(),
              "Service Name: Ethernet\nConfiguration: \nIp Address: \nSubnetmask: \nHardware en: \nHardware Port: \n");
}

// This text parses well on its own, so fields left empty in the cases below must be due to the
// exit status or the encoding.
const std::string kGoodInfo = "Manual Configuration\nIP address: 10.0.0.2\nEthernet Address: 00:11:22:33:44:55\n";

// The statuses differ to show that any nonzero value counts as a failure, not just 1. In the UTF-8
// case the broken bytes come after good lines, yet nothing is taken from those lines: the output
// is accepted or rejected as a whole.
INSTANTIATE_TEST_SUITE_P(
    Runs, NetworkServiceFailureTest,
    ::testing::Values(FailureCase{"both_fail", 1, 1, kGoodInfo, kServiceOrder},
                      FailureCase{"both_fail_other_status", 4, 10, kGoodInfo, kServiceOrder},
                      FailureCase{"not_utf8", 0, 0, kGoodInfo + "IPv6: \xff\xfe\n", kServiceOrder + "\xc3(\n"},
                      FailureCase{"empty_output", 0, 0, "", ""}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(NetworkServiceTest, MissingToolGivesARecordWithOnlyItsName) {
    // Takes away a script that an earlier test may have installed. The result is ignored because
    // there is no file to delete when this test runs first.
    std::remove((TestEnvironment::sysroot() + "/usr/sbin/networksetup").c_str());
    const auto service = NetworkService::make("Ethernet");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->serviceName(), "Ethernet");
    expectFields(*service, {});
    EXPECT_EQ(service->deviceEn(), "");
}

TEST(NetworkServiceTest, OneFailingRunKeepsTheOtherRunsFields) {
    // The service listing is complete but its run exits with 1, so the device stays empty while
    // the address from the first run is kept.
    FakeNetworkSetup tool(kGoodInfo, kServiceOrder, 0, 1);
    const auto service = NetworkService::make("Ethernet");
    EXPECT_EQ(service->ipAddress(), "10.0.0.2");
    EXPECT_EQ(service->deviceEn(), "");
}

TEST(NetworkServiceTest, DescriptionListsSixLabelledLines) {
    FakeNetworkSetup tool(kGoodInfo + "Subnet mask: 255.255.255.0\n", kServiceOrder);
    const auto service = NetworkService::make("Ethernet");
    EXPECT_EQ(service->description(),
              "Service Name: Ethernet\n"
              "Configuration: Manual\n"
              "Ip Address: 10.0.0.2\n"
              "Subnetmask: 255.255.255.0\n"
              "Hardware en: en0\n"
              "Hardware Port: Ethernet\n");
}

TEST(NetworkServiceTest, CodingRoundTripLeavesOutTheIpv6Address) {
    FakeNetworkSetup tool("", "");
    const auto service = NetworkService::make("Ethernet");
    int n = 0;
    // The loop gives each setter a numbered value, v1 to v12 in list order, so a mixed-up pair of
    // fields shows in the JSON. setIPv6IPAddress is the seventh, and v7 is absent from the
    // expected text because that field isn't coded.
    for (auto setter : {&NetworkService::setConfiguration, &NetworkService::setIpAddress, &NetworkService::setSubnetMask,
                        &NetworkService::setRouterAddress, &NetworkService::setClientID, &NetworkService::setIPv6Status,
                        &NetworkService::setIPv6IPAddress, &NetworkService::setIPv5RouterAddress,
                        &NetworkService::setHardwareAddress, &NetworkService::setDeviceEn,
                        &NetworkService::setHardwarePort, &NetworkService::setActiveStatus}) {
        ((*service).*setter)("v" + std::to_string(++n));
    }
    const nlohmann::json coded = service->encode();
    EXPECT_EQ(coded, nlohmann::json::parse(R"({"serviceName":"Ethernet","configuration":"v1","ipAddress":"v2",
        "subnetMask":"v3","routerAddress":"v4","clientID":"v5","iPv6Status":"v6","iPv5RouterAddress":"v8",
        "hardwareAddress":"v9","deviceEn":"v10","hardwarePort":"v11","activeStatus":"v12"})"));

    // make() has already run the tool, so the number of calls is compared with this count and not
    // with zero.
    const auto calls = tool.calls().size();
    std::string error;
    const auto decoded = NetworkService::decode(coded, &error);
    ASSERT_NE(decoded, nullptr) << error;
    EXPECT_EQ(tool.calls().size(), calls) << "decoding runs no tool";
    EXPECT_EQ(decoded->encode(), coded);
    // The value v7 was lost in coding, so the decoded record has the field empty.
    EXPECT_EQ(decoded->iPv6IPAddress(), "");
    EXPECT_EQ(decoded->serviceName(), "Ethernet");
    EXPECT_EQ(decoded->activeStatus(), "v12");
}

TEST(NetworkServiceTest, DecodingRequiresEveryKeyAsText) {
    const nlohmann::json good = nlohmann::json::parse(R"({"serviceName":"Ethernet","configuration":"","ipAddress":"",
        "subnetMask":"","routerAddress":"","clientID":"","iPv6Status":"","iPv5RouterAddress":"",
        "hardwareAddress":"","deviceEn":"","hardwarePort":"","activeStatus":""})");
    ASSERT_NE(NetworkService::decode(good), nullptr);

    // Each key is tested by itself, first removed and then set to null, a number and a boolean.
    // Empty text is a valid value, as the accepted record above shows, so a reader must tell an
    // empty field from an absent one. The error text has to name the key at fault.
    for (const auto& [key, _] : good.items()) {
        nlohmann::json missing = good;
        missing.erase(key);
        std::string error;
        EXPECT_EQ(NetworkService::decode(missing, &error), nullptr) << key;
        EXPECT_NE(error.find(key), std::string::npos) << error;
        for (const nlohmann::json& wrong : {nlohmann::json(nullptr), nlohmann::json(1), nlohmann::json(true)}) {
            nlohmann::json bad = good;
            bad[key] = wrong;
            // The error argument is optional; a refused value gives null without it as well.
            EXPECT_EQ(NetworkService::decode(bad), nullptr) << key << " = " << wrong;
        }
    }
    // The IPv6 address is not a coded key, so it is not required.
    EXPECT_FALSE(good.contains("iPv6IPAddress"));
    EXPECT_EQ(NetworkService::decode(nlohmann::json::array()), nullptr);
}

TEST(NetworkServiceTest, SharedRecordIsReadAndWrittenFromSeveralThreads) {
    FakeNetworkSetup tool("", "");
    const auto service = NetworkService::make("Ethernet");
    // The lambda holds its own shared pointer, so the record lives as long as the thread needs it.
    // Name and address are set by two separate calls, so a reader may see the new name with the
    // previous address; the test relies on each call alone being consistent, not on the pair.
    std::thread writer([service] {
        for (int i = 0; i < 500; ++i) {
            service->setServiceName("Vessamont " + std::to_string(i));
            service->setIpAddress("10.0.0." + std::to_string(i % 250));
        }
    });
    // Adding up the sizes makes use of what is read, so the loop's work has a result to check.
    std::size_t seen = 0;
    for (int i = 0; i < 500; ++i) {
        seen += service->description().size() + service->encode().size();
    }
    // The final values are certain only after the join. The last round has i = 499, which gives
    // the name "Vessamont 499" and, as 499 % 250 is 249, the address 10.0.0.249.
    writer.join();
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(service->serviceName(), "Vessamont 499");
    EXPECT_EQ(service->ipAddress(), "10.0.0.249");
}
