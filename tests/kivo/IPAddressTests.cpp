/*
 * Checks the address record: which texts count as an IPv4 address or netmask, how an address is
 * split into its parts, and how a record is turned into JSON and back. Only make() and the static
 * helpers validate; the setter and decode() take any text, so a record in hand may hold something
 * that is not an address, or nothing at all. The last test shares one record between threads,
 * because it may be read while another thread sets it.
 */
#include "KivoClientKit/IPAddress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using kivo::IPAddress;

namespace {

struct Validity {
    std::string text;
    bool valid;
};

// Built once, on first use, and handed out by reference. The rows at the limits show the rules:
// parts run from 0 to 255, have no leading zero ("01" fails, "0" passes) and nothing may stand
// before or after the address. The last row gives its length of 8, because without it the string
// would end at the zero byte and look valid.
const std::vector<Validity>& validityTable() {
    static const std::vector<Validity> cases = {
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"10.0.0.1", true},
        {"172.27.5.25", true},
        {"199.249.250.9", true},
        {"100.200.0.99", true},
        {"256.1.1.1", false},
        {"1.2.3.300", false},
        {"1.2.3.260", false},
        {"1.2.3.1000", false},
        {"01.2.3.4", false},
        {"1.2.3.04", false},
        {"00.1.2.3", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1..2.3", false},
        {"1.2.3.", false},
        {".1.2.3", false},
        {"", false},
        {" 1.2.3.4", false},
        {"1.2.3.4 ", false},
        {"1.2.3.4/24", false},
        {"1.2.3.4\n", false}, // no line break accepted before the end
        {"\n1.2.3.4", false},
        {"1.2.3.4\n5.6.7.8", false},
        {"+1.2.3.4", false},
        {"1.2.3.-4", false},
        {"a.b.c.d", false},
        {"1.2.3.4a", false},
        {"1,2,3,4", false},
        {"1\xd9\xa1.2.3.4", false}, // a non-ASCII digit
        {std::string("1.2.3.4\0", 8), false},
    };
    return cases;
}

} // namespace

TEST(IPAddressTest, ValidityTable) {
    for (const auto& c : validityTable()) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        EXPECT_EQ(IPAddress::validIpAddress(c.text), c.valid);
        // The constructor takes exactly the valid texts and keeps them unchanged.
        const auto record = IPAddress::make(c.text);
        EXPECT_EQ(record != nullptr, c.valid);
        if (record) {
            EXPECT_EQ(record->ipAddress(), c.text);
        }
    }
}

TEST(IPAddressTest, NetmaskNeedsContiguousOnesFromTheLeft) {
    for (const char* good : {"0.0.0.0", "128.0.0.0", "255.255.255.252", "255.255.254.0", "255.255.255.255"}) {
        EXPECT_TRUE(IPAddress::validNetmask(good)) << good;
    }
    for (const char* bad : {"255.255.255.253", "0.255.255.255", "255.254.255.0", "255.255.255.0 ", "255.255.255.00"}) {
        EXPECT_FALSE(IPAddress::validNetmask(bad)) << bad;
    }
}

TEST(IPAddressTest, OctetAccessors) {
    EXPECT_EQ(IPAddress::ipAddressFirstOctet("172.27.5.25"), "172");
    EXPECT_EQ(IPAddress::ipAddressSecondOctet("172.27.5.25"), "27");
    EXPECT_EQ(IPAddress::ipAddressThirdOctet("172.27.5.25"), "5");
    EXPECT_EQ(IPAddress::ipAddressFourthOctet("172.27.5.25"), "25");
    // The result keeps its trailing dot, so a last part can be appended directly: "10.0.1." and
    // "250" make 10.0.1.250.
    EXPECT_EQ(IPAddress::ipAddressFirstThreeOctets("10.0.1.20"), "10.0.1.");
    EXPECT_EQ(IPAddress::ipAddressFirstThreeOctets("192.168.0.7"), "192.168.0.");

    for (const std::string invalid : {"1.2.3", "", "1.2.3.4 ", "01.2.3.4", "1.2.3.256"}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(IPAddress::ipAddressFirstOctet(invalid), std::nullopt);
        EXPECT_EQ(IPAddress::ipAddressSecondOctet(invalid), std::nullopt);
        EXPECT_EQ(IPAddress::ipAddressThirdOctet(invalid), std::nullopt);
        EXPECT_EQ(IPAddress::ipAddressFourthOctet(invalid), std::nullopt);
        EXPECT_EQ(IPAddress::ipAddressFirstThreeOctets(invalid), std::nullopt);
    }
}

// Callers that need a real address must check it themselves after reading it, and must also expect
// no value.
TEST(IPAddressTest, SetterKeepsWhatItIsGiven) {
    const auto record = IPAddress::make("0.0.0.0");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ipAddress(), "0.0.0.0");
    record->setIpAddress("not an address");
    EXPECT_EQ(record->ipAddress(), "not an address");
    record->setIpAddress(std::nullopt);
    EXPECT_EQ(record->ipAddress(), std::nullopt);
}

TEST(IPAddressTest, EncodesAndDecodesTheOneKey) {
    const auto record = IPAddress::make("10.0.1.20");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->encode().dump(), R"({"ipAddress":"10.0.1.20"})");
    // A record without an address is written with null, but DecodingIsStrict shows that decode()
    // refuses null, so such a record does not survive the way there and back.
    record->setIpAddress(std::nullopt);
    EXPECT_EQ(record->encode().dump(), R"({"ipAddress":null})");

    std::string error;
    const auto decoded = IPAddress::decode(nlohmann::json::parse(R"({"ipAddress":"10.0.1.20"})"), &error);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->ipAddress(), "10.0.1.20");
    // Decoding does not validate, and keys beyond the one are ignored.
    const auto unchecked = IPAddress::decode(nlohmann::json::parse(R"({"ipAddress":"1.2.3","x":1})"));
    ASSERT_TRUE(unchecked);
    EXPECT_EQ(unchecked->ipAddress(), "1.2.3");
}

// The key must be present, spelled in exactly this case, and hold a string, inside an object. Each
// refusal returns null and also fills in the error text.
TEST(IPAddressTest, DecodingIsStrict) {
    for (const char* text : {R"({})", R"({"ipAddress":null})", R"({"ipAddress":10})", R"({"ipaddress":"1.2.3.4"})",
                             R"(["1.2.3.4"])", R"("1.2.3.4")", "null"}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_EQ(IPAddress::decode(nlohmann::json::parse(text), &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

// One record, written by one thread while others read it (clean under ThreadSanitizer).
TEST(IPAddressTest, SharedRecordIsReadWhileWritten) {
    const auto record = IPAddress::make("0.0.0.0");
    ASSERT_TRUE(record);
    // The lambdas capture the shared pointer by value, so each thread keeps the record alive by
    // itself.
    std::thread writer([record] {
        for (int i = 0; i < 2000; ++i) {
            record->setIpAddress(i % 2 ? "10.0.0.1" : "0.0.0.0");
        }
        record->setIpAddress("10.0.0.1");
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([record] {
            for (int i = 0; i < 2000; ++i) {
                const auto value = record->ipAddress();
                // A reader may see the old or the new address, but never a mixture of the two. A
                // failed ASSERT leaves only this lambda, so the other threads run on and can still
                // be joined.
                ASSERT_TRUE(value == "0.0.0.0" || value == "10.0.0.1") << *value;
                (void)record->encode();
            }
        });
    }
    // Joining the threads comes before the last check: a std::thread destroyed while joinable ends
    // the program, and the final value is certain only once the writer is done.
    writer.join();
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(record->ipAddress(), "10.0.0.1");
}
