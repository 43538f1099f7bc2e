/*
 * Checks what RemoteAccess and ZeroTierNetwork report about the ZeroTier client when it answers
 * well, badly, late or not at all. The fixture plants a scripted client through FakeToolbox, a
 * test calls the static queries, and the recorded calls show which arguments reached the client. A
 * run that fails, or whose output is refused, ends in an absent value: an empty list, no info, an
 * empty host id or the status DISCONNECTED. The network id is kept in the shared UserDefaults, so
 * the fixture clears it before its tests. The line and JSON parsers are tested without a client.
 */
#include "Vessamont_Connect/remote/RemoteAccess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "KivoClientKit/Logger.h"
#include "Platform/runtime/UserDefaults.h"
#include "support/FakeToolbox.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using testsupport::FakeToolbox;
using testsupport::TestEnvironment;
using vessamont::RemoteAccess;
using vessamont::ZeroTierNetwork;
using Rule = FakeToolbox::Rule;
using Response = FakeToolbox::Response;

namespace {

const std::string kClient = "/usr/local/bin/zerotier-cli";
// Ends with its line break, so rows can be appended directly; the "header only" case has to cut
// that break off again.
const std::string kListHeader = "200 listnetworks <nwid> <name> <mac> <status> <type> <dev> <ZT assigned ips>\n";

class RemoteAccessQueries : public ::testing::Test {
protected:
    void SetUp() override {
        // Both layers are reset, the stored value and the default registered for the key, so an id
        // left by an earlier test cannot show through.
        platform::UserDefaults::standard()->remove(RemoteAccess::kNetworkIdKey);
        platform::UserDefaults::standard()->registerDefaults({{RemoteAccess::kNetworkIdKey, nullptr}});
    }
    // A rule answers one exact argument list. Whatever no rule names gets the fallback, by default
    // no output and exit status 1, so an unexpected command counts as a failed run.
    void installClient(const std::vector<Rule>& rules, const Response& fallback = Response{"", 1}) {
        tools.install(kClient, rules, fallback);
    }
    std::vector<FakeToolbox::Call> clientCalls() const { return tools.calls(kClient); }

    FakeToolbox tools;
};

TEST_F(RemoteAccessQueries, WithoutAnExecutableClientEveryQueryAnswersAbsenceAndRunsNothing) {
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "not executable" : "missing");
        // These answers are good ones with exit status 0, so a query that did run the client would
        // return a value instead of absence.
        installClient({{{"info", "-j"}, {{R"({"address":"abcdef0123"})"}}},
                       {{"listnetworks"}, {{kListHeader + "200 listnetworks a b c d e f g\n"}}}},
                      Response{"OK\n", 0});
        const std::string path = TestEnvironment::sysroot() + kClient;
        if (present) {
            // No execute bit is left for anyone. That matters when the tests run as root, who may
            // execute a file as soon as one such bit is set.
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        } else {
            tools.remove(kClient);
        }
        EXPECT_FALSE(RemoteAccess::isZeroTierInstalled());
        EXPECT_FALSE(RemoteAccess::getZeroTierInfo().has_value());
        EXPECT_EQ(RemoteAccess::getHostId(), "");
        EXPECT_TRUE(RemoteAccess::listNetworks().empty());
        EXPECT_EQ(ZeroTierNetwork::networkStatus("8056c2e21c000001"), "DISCONNECTED");
        EXPECT_TRUE(clientCalls().empty());
    }
}

TEST_F(RemoteAccessQueries, ALinkToTheClientCountsAsInstalledAndIsRun) {
    // The real client lives elsewhere and is linked into place.
    tools.install("/opt/zerotier/zerotier-cli", {{{"info", "-j"}, {{R"({"address":"89e92ceee5"})"}}}});
    const std::string link = TestEnvironment::sysroot() + kClient;
    fs::create_directories(fs::path(link).parent_path());
    // create_symlink fails when the path exists, and an earlier test may have left a client there.
    fs::remove(link);
    fs::create_symlink(TestEnvironment::sysroot() + "/opt/zerotier/zerotier-cli", link);
    EXPECT_TRUE(RemoteAccess::isZeroTierInstalled());
    EXPECT_EQ(RemoteAccess::getHostId(), "89e92ceee5");
    fs::remove(link);
}

TEST_F(RemoteAccessQueries, AClientThatHangsIsEndedAfterTenSecondsAndCountsAsFailed) {
    // The row is valid and the exit status is 0, so the empty list can only come from the run
    // being ended early.
    installClient({{{"listnetworks"}, {{kListHeader + "200 listnetworks a b c d e f g\n", 0, "30"}}}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RemoteAccess::listNetworks().empty());
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the client got its full ten seconds; the upper one leaves four
    // seconds for ending it on a busy machine.
    EXPECT_GE(took, std::chrono::seconds(10));
    EXPECT_LT(took, std::chrono::seconds(14));
}

// The output is cut at each line break and the first piece, the header, is dropped; an empty last
// piece is kept. Header, one, two and a final break give the pieces header, one, two and "", hence
// three networks. A header without its break leaves none.
TEST_F(RemoteAccessQueries, NetworkListKeepsEveryLineAfterTheHeader) {
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::string> lines;
    };
    const std::string one = "200 listnetworks 8056c2e21c000001 home 02:a1:b2:c3:d4:e5 OK PRIVATE ztabc 10.147.17.5/24";
    const std::string two = "200 listnetworks 17d709436c2c8a3d my net 02:00:00:00:00:01 OK PRIVATE ztdef";
    const Case cases[] = {
        {"header only", kListHeader.substr(0, kListHeader.size() - 1), {}},
        {"header with its break", kListHeader, {""}},
        {"two lines and a final break", kListHeader + one + "\n" + two + "\n", {one, two, ""}},
        {"no final break", kListHeader + one, {one}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installClient({{{"listnetworks"}, {{c.output}}}});
        const auto networks = RemoteAccess::listNetworks();
        // Must stop the test on a mismatch, because the loop below indexes c.lines by the size of
        // networks.
        ASSERT_EQ(networks.size(), c.lines.size());
        for (std::size_t i = 0; i < networks.size(); ++i) {
            EXPECT_EQ(networks[i].network, c.lines[i]);
        }
    }
    installClient({{{"listnetworks"}, {{kListHeader + one + "\n" + two + "\n"}}}});
    // The loop above has already run the client once per case; without this the single-call
    // comparison at the end would fail.
    tools.clearCalls();
    const auto networks = RemoteAccess::listNetworks();
    ASSERT_EQ(networks.size(), 3u);
    EXPECT_EQ(networks[0].networkId, "8056c2e21c000001");
    EXPECT_EQ(networks[0].assignedIps, "10.147.17.5/24");
    EXPECT_EQ(networks[1].macAddress, "net"); // the blank in the name moves every later field on
    // The entry made from the empty last piece is part of the list, so users of the list have to
    // look at isValid.
    EXPECT_FALSE(networks[2].isValid);
    EXPECT_EQ(networks[2].status, "DISCONNECTED");
    EXPECT_EQ(clientCalls(), (std::vector<FakeToolbox::Call>{{kClient, {"listnetworks"}}}));
}

// Pieces 0 and 1 are skipped and the next seven fill the fields in order. Six pieces are enough,
// with the later fields left empty; with five the line is invalid and not even its id is kept. Two
// blanks in a row give an empty field, and in "a b c d e f g h i j" the fields are c to i while j
// is dropped.
TEST(ZeroTierNetworkLine, SplitsAtEverySingleBlank) {
    struct Case {
        const char* line;
        bool valid;
        std::vector<std::string> fields; // networkId, name, macAddress, status, type, dev, assignedIps
    };
    const Case cases[] = {
        {"200 listnetworks id name mac OK", true, {"id", "name", "mac", "OK", "", "", ""}},
        {"200 listnetworks id name mac", false, {"", "", "", "DISCONNECTED", "", "", ""}},
        {"200 listnetworks id  mac OK PUBLIC", true, {"id", "", "mac", "OK", "PUBLIC", "", ""}},
        {"a b c d e f g h i j", true, {"c", "d", "e", "f", "g", "h", "i"}},
        {"", false, {"", "", "", "DISCONNECTED", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ZeroTierNetwork n{std::string(c.line)};
        EXPECT_EQ(n.network, c.line);
        EXPECT_EQ(n.isValid, c.valid);
        EXPECT_EQ((std::vector<std::string>{n.networkId, n.name, n.macAddress, n.status, n.type, n.dev, n.assignedIps}),
                  c.fields);
    }
}

TEST_F(RemoteAccessQueries, ErrorWordsFailTheListAndTheInfoButAreAStatus) {
    for (const std::string words : {"zerotier-one: Missing authtoken", "Error: NOT FOUND", "network nOt FoUnD"}) {
        SCOPED_TRACE(words);
        // The words sit inside valid JSON and the exit status is 0, so the refusal comes from the
        // words and not from parsing. Their case does not matter: "nOt FoUnD" is caught like "NOT
        // FOUND".
        installClient({{{"info", "-j"}, {{R"({"address":"89e92ceee5","note":")" + words + "\"}"}}},
                       {{"listnetworks"}, {{kListHeader + "200 listnetworks a b c " + words + "\n"}}},
                       {{"get", "8056c2e21c000001", "status"}, {{words + "\n"}}}});
        EXPECT_TRUE(RemoteAccess::listNetworks().empty());
        EXPECT_FALSE(RemoteAccess::getZeroTierInfo().has_value());
        EXPECT_EQ(RemoteAccess::getHostId(), "");
        EXPECT_EQ(ZeroTierNetwork::networkStatus("8056c2e21c000001"), words);
    }
}

TEST_F(RemoteAccessQueries, StatusIsTheFirstLineOfTheAnswerForTheLowerCasedId) {
    struct Case {
        const char* name;
        Response answer;
        std::string status;
    };
    // An empty answer with exit status 0 stays an empty status; only a failed run or output that
    // is not UTF-8 turns into DISCONNECTED.
    const Case cases[] = {
        {"ok with a break", {"OK\n"}, "OK"},
        {"two lines", {"REQUESTING_CONFIGURATION\nmore\n"}, "REQUESTING_CONFIGURATION"},
        {"no break", {"ACCESS_DENIED"}, "ACCESS_DENIED"},
        {"empty", {""}, ""},
        {"failed run", {"OK\n", 1}, "DISCONNECTED"},
        {"not UTF-8", {"OK\xff\xfe\n"}, "DISCONNECTED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rule knows only the lower-case id, so an id passed on in capitals would meet the
        // failing fallback.
        installClient({{{"get", "8056c2e21c00abcd", "status"}, {c.answer}}});
        tools.clearCalls();
        EXPECT_EQ(ZeroTierNetwork::networkStatus("8056C2E21C00ABCD"), c.status);
        EXPECT_EQ(clientCalls(), (std::vector<FakeToolbox::Call>{{kClient, {"get", "8056c2e21c00abcd", "status"}}}));
    }
}

TEST_F(RemoteAccessQueries, StatusAsksForTheEmptyIdButNeverForAnIdThatIsNoNetworkId) {
    // The fallback says OK, so an id that wrongly reached the client would come back as OK. The
    // empty id does reach it and therefore needs a failing rule of its own.
    installClient({{{"get", "", "status"}, {{"", 1}}}}, Response{"OK\n", 0});
    EXPECT_EQ(ZeroTierNetwork::networkStatus(""), "DISCONNECTED");
    EXPECT_EQ(clientCalls(), (std::vector<FakeToolbox::Call>{{kClient, {"get", "", "status"}}}));
    tools.clearCalls();
    // A network id is 16 hexadecimal digits. These are an option-like word, 15 digits, 17 digits,
    // and two texts of 16 characters with one that is no such digit.
    for (const std::string id : {"-Dx", "8056c2e21c00abc", "8056c2e21c00abcde", "8056c2e21c00abcg", "8056c2e21c00ab;d"}) {
        EXPECT_EQ(ZeroTierNetwork::networkStatus(id), "DISCONNECTED") << id;
    }
    EXPECT_TRUE(clientCalls().empty());
}

TEST_F(RemoteAccessQueries, HostIdIsTheTextAddressOfAnInfoObject) {
    struct Case {
        const char* name;
        Response answer;
        std::string hostId;
    };
    // Exit status, encoding, JSON form, object and text member must all hold, otherwise the id is
    // empty. The failed run prints a perfect object and is still refused because of its exit
    // status 2.
    const Case cases[] = {
        {"object", {R"({"address":"89e92ceee5","online":true})"}, "89e92ceee5"},
        {"array", {R"([{"address":"89e92ceee5"}])"}, ""},
        {"no address", {R"({"online":true})"}, ""},
        {"address not text", {R"({"address":12})"}, ""},
        {"not JSON", {"200 info 89e92ceee5 1.10.6 ONLINE"}, ""},
        {"failed run", {R"({"address":"89e92ceee5"})", 2}, ""},
        {"not UTF-8", {"{\"address\":\"89e92ceee5\",\"x\":\"\xc3\x28\"}"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installClient({{{"info", "-j"}, {c.answer}}});
        EXPECT_EQ(RemoteAccess::getHostId(), c.hostId);
    }
}

TEST_F(RemoteAccessQueries, InfoIsLoggedWhenTheClientAnswered) {
    installClient({{{"info", "-j"}, {{R"({"address":"89e92ceee5"})"}}}});
    ASSERT_TRUE(RemoteAccess::getZeroTierInfo().has_value());
    kivo::Logger::shared().drain();
    const std::string log = TestEnvironment::readFile(TestEnvironment::home() + "/.vessamont.log");
    // The log keeps growing over the tests, so the search starts at the last request; each further
    // search starts at the previous hit, which also proves the order.
    const auto asked = log.rfind("RemoteAccess: get zeroTierInfo");
    ASSERT_NE(asked, std::string::npos);
    const auto got = log.find("RemoteAccess: got zeroTierInfo successfully", asked);
    ASSERT_NE(got, std::string::npos);
    EXPECT_NE(log.find(R"({"address":"89e92ceee5"})", got), std::string::npos);
}

// Numbers, strings, true and null are valid JSON but refused at the top level, while an array
// passes in spite of the function's name. Text after the value, as in {"a":1} x, is refused too.
TEST(JsonObject, OnlyAnObjectOrAnArrayIsAValue) {
    EXPECT_EQ(vessamont::jsonObject(R"({"a":[1,2]})"), (nlohmann::json{{"a", {1, 2}}}));
    EXPECT_EQ(vessamont::jsonObject("[]"), nlohmann::json::array());
    for (const char* text : {"", "12", "\"text\"", "true", "null", "{", "{\"a\":1} x", "{\"a\":\"\xff\"}"}) {
        EXPECT_FALSE(vessamont::jsonObject(text).has_value()) << text;
    }
}

TEST_F(RemoteAccessQueries, NetworkIdIsStoredUnderItsKeyAndEmptyWhileNothingIsStored) {
    EXPECT_EQ(RemoteAccess::getNetworkId(), "");
    RemoteAccess::setNetworkId("8056c2e21c000001");
    EXPECT_EQ(RemoteAccess::getNetworkId(), "8056c2e21c000001");
    // The key is spelled out instead of taken from kNetworkIdKey: changing the constant would lose
    // the ids already stored, and this line would then fail.
    EXPECT_EQ(platform::UserDefaults::standard()->string("zeroTierNetworkId"), "8056c2e21c000001");
    RemoteAccess::setNetworkId("");
    EXPECT_EQ(RemoteAccess::getNetworkId(), "");
}

} // namespace
