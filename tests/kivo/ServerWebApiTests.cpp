/*
 * Checks the steps a web API call is made of, without sending anything: building the address,
 * building the request and its login body, reading the answer, and turning values into output
 * lines. Input that cannot be used comes back as an empty optional or a null record, which lets a
 * caller stop before the next step. Two further parts are covered: an output shared by several
 * threads, which must keep the lines of one write together, and the settings, which are read from
 * environment variables.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoClientKit/ServerWebApi.h"
#include "KivoClientKit/ServerWebApiSettings.h"
#include "WebApiHarness.h"
#include "support/ScopedEnvironmentVariable.h"

namespace {

using kivo::ServerWebApi;
using Endpoint = ServerWebApi::Endpoint;

// Login is the one endpoint here without the token query. An empty optional means that no request
// can be made.
TEST(ServerWebApi, RequestAddressesAreTheBaseAddressThePathAndAnEmptyTokenQuery) {
    struct Case {
        std::string host, port;
        Endpoint endpoint;
        std::optional<std::string> address;
    };
    // A port has to be a plain decimal number from 1 to 65535, so a sign, a leading zero or
    // trailing path text is refused. A host has to be a name or a complete IPv4 address: a part
    // above 255, a shortened address, an empty label, a leading hyphen, blanks, line breaks and
    // URL delimiters are refused.
    const std::vector<Case> cases = {
        {"10.0.0.2", "8080", Endpoint::login, "http://10.0.0.2:8080/auth/login"},
        {"vessamont", "80", Endpoint::smbShares, "http://vessamont:80/api/smbShares?token="},
        {"nas-1.local", "65535", Endpoint::nfsShares, "http://nas-1.local:65535/api/nfsShares?token="},
        {"172.27.3.250", "80", Endpoint::systemStats, "http://172.27.3.250:80/api/system/stats?token="},
        {"172.27.1.250", "80", Endpoint::cpuStats, "http://172.27.1.250:80/api/system/cpuStats?token="},
        {"172.27.5.250", "80", Endpoint::systemLogs, "http://172.27.5.250:80/api/system/logs?token="},
        {"172.27.1.250", "1", Endpoint::reboot, "http://172.27.1.250:1/api/system/reboot?token="},
        // A new controller's address names no host: nothing to send to.
        {"", "", Endpoint::login, std::nullopt},
        {"a/b?", "80", Endpoint::login, std::nullopt},
        {"u@h", "80", Endpoint::login, std::nullopt},
        {"h", "80/../", Endpoint::login, std::nullopt},
        {"h#x", "80", Endpoint::smbShares, std::nullopt},
        {"h", "0", Endpoint::login, std::nullopt},
        {"h", "65536", Endpoint::login, std::nullopt},
        {"h", "080", Endpoint::login, std::nullopt},
        {"h", "+80", Endpoint::login, std::nullopt},
        {"300.1.1.1", "80", Endpoint::login, std::nullopt},
        {"127.1", "80", Endpoint::login, std::nullopt},
        {"-h", "80", Endpoint::login, std::nullopt},
        {"h..local", "80", Endpoint::login, std::nullopt},
        {"h local", "80", Endpoint::login, std::nullopt},
        {"h\r\nX: y", "80", Endpoint::login, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServerWebApi::requestAddress(c.host, c.port, c.endpoint), c.address) << c.host << " " << c.port;
    }
    // This form takes host and port as one text. The port is required; without it there is no
    // address rather than a default port.
    EXPECT_EQ(ServerWebApi::requestAddress("172.27.3.250:80", Endpoint::systemStats),
              "http://172.27.3.250:80/api/system/stats?token=");
    EXPECT_EQ(ServerWebApi::requestAddress("172.27.3.250", Endpoint::systemStats), std::nullopt);
    // baseAddress only joins its parts and accepts empty ones; the checking is left to
    // requestAddress.
    EXPECT_EQ(ServerWebApi::baseAddress("", ""), "http://:");
}

// The share list is configured as a whole URL, so unlike the endpoint addresses it may also use
// https and carry its own path and query. An accepted address comes back unchanged.
TEST(ServerWebApi, ShareListAddressMustBeAnHttpAddressWithAHostAndNoCredentials) {
    EXPECT_EQ(ServerWebApi::shareListAddress("http://127.0.0.1:8080/shares"), "http://127.0.0.1:8080/shares");
    EXPECT_EQ(ServerWebApi::shareListAddress("https://nas.local/api/shares?x=1"), "https://nas.local/api/shares?x=1");
    for (const std::string text : {"", "/shares", "ftp://nas/shares", "file:///etc/passwd", "http://user:pw@nas/shares",
                                   "not an address"}) {
        EXPECT_EQ(ServerWebApi::shareListAddress(text), std::nullopt) << text;
    }
}

TEST(ServerWebApi, RequestsCarryTheHeadersOfTheirEndpoint) {
    // The token passed for login is dropped: the header list below is complete and holds no
    // Authorization entry.
    const auto login = ServerWebApi::request(Endpoint::login, "http://h:1/auth/login", "ignored", std::string("{}"));
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"Accept", "application/json, text/plain, */*"},
                                 {"Content-Type", "application/json;charset=UTF-8"}}));
    EXPECT_EQ(login.body, "{}");
    EXPECT_TRUE(login.allowPlainHttp);
    // A redirect is not followed, so the login body is not sent on to another address.
    EXPECT_FALSE(login.followRedirects);
    EXPECT_EQ(login.timeLimit, std::chrono::seconds(60));

    const auto list = ServerWebApi::request(Endpoint::smbShares, "http://h:1/api/smbShares?token=", "", std::nullopt);
    EXPECT_EQ(list.method, "GET");
    // Stops the test here if the count is wrong, because the next checks index into the list.
    ASSERT_EQ(list.headers.size(), 3u);
    EXPECT_EQ(list.headers[1], (std::pair<std::string, std::string>{"Content-Type", "application/json;charset=UTF-8"}));
    // An empty token still produces the header, with nothing after "Bearer ".
    EXPECT_EQ(list.headers[2], (std::pair<std::string, std::string>{"Authorization", "Bearer "}));
    // request does not check the address, so a dummy text is enough to see the method.
    EXPECT_EQ(ServerWebApi::request(Endpoint::reboot, "x", "t", std::nullopt).method, "POST");
}

TEST(ServerWebApi, LoginBodyIsIndentedJsonOfExactlyTheTwoTexts) {
    // The second password needs escaping for its quote, backslash and line feed and also holds a
    // non-ASCII letter; the third shows that an empty password is still sent as a member.
    for (const std::string& password : {std::string("kore"), std::string("p\"w\\ \n\u00e9"), std::string()}) {
        const auto body = ServerWebApi::loginBody({{"username", "main"}, {"password", password}});
        ASSERT_TRUE(body);
        EXPECT_NE(body->find('\n'), std::string::npos) << "not indented: " << *body;
        // Comparing the parsed object as a whole also catches a missing or additional member.
        EXPECT_EQ(nlohmann::json::parse(*body), (nlohmann::json{{"username", "main"}, {"password", password}}));
    }
    // Bytes that are not UTF-8 give no body; the JSON library's default is to throw when it writes
    // such text.
    EXPECT_EQ(ServerWebApi::loginBody({{"username", "main"}, {"password", "\xff\xfe"}}), std::nullopt);
}

TEST(ServerWebApi, AnswersAreReadAsTheirKindOrNotAtAll) {
    const std::string record =
        R"({"name":"Media","connectionType":"smb","mountPath":"/Volumes/Media","isMounted":true,)"
        R"("isAutoMountEnabled":false,"isSpotlightIndexingEnabled":false,"extra":[1]})";
    EXPECT_TRUE(ServerWebApi::answerObject(R"({"a":1})"));
    // Valid JSON of another kind is refused in the same way as empty, cut-off or non-UTF-8 input.
    for (const std::string bytes : {"[1,2]", "3", "\"text\"", "", "{", "{\"a\":\"\xff\"}"}) {
        EXPECT_EQ(ServerWebApi::answerObject(bytes), std::nullopt) << bytes;
        EXPECT_EQ(ServerWebApi::shareRecord(bytes), nullptr) << bytes;
    }
    EXPECT_EQ(ServerWebApi::loginToken({{"token", "abc"}}), "abc");
    // A number is not converted to text, so a token of the wrong type counts as no token.
    EXPECT_EQ(ServerWebApi::loginToken({{"token", 42}}), std::nullopt);
    EXPECT_EQ(ServerWebApi::loginToken({{"other", "abc"}}), std::nullopt);

    const auto share = ServerWebApi::shareRecord(record);
    ASSERT_TRUE(share);
    // The record holds an additional member, "extra", which does not keep it from being read.
    EXPECT_EQ(share->description(), "Media smb /Volumes/Media");
    // isMounted is absent here, and below it is the text "true" instead of a boolean; either one
    // makes the whole record unreadable.
    EXPECT_EQ(ServerWebApi::shareRecord(R"({"name":"M","connectionType":"smb","mountPath":"/V",)"
                                        R"("isAutoMountEnabled":false,"isSpotlightIndexingEnabled":false})"),
              nullptr);
    EXPECT_EQ(ServerWebApi::shareRecord(R"({"name":"M","connectionType":"smb","mountPath":"/V","isMounted":"true",)"
                                        R"("isAutoMountEnabled":false,"isSpotlightIndexingEnabled":false})"),
              nullptr);

    EXPECT_EQ(ServerWebApi::sharesMember({{"shares", {1, 2}}}), (nlohmann::json{1, 2}));
    EXPECT_EQ(ServerWebApi::sharesMember({{"share", 1}}), std::nullopt);
    EXPECT_TRUE(ServerWebApi::allTextsObject(R"({"cpu":"3%","up":"2d"})"));
    // One member that is not text rejects the whole object; the readable members are not returned
    // alone.
    EXPECT_EQ(ServerWebApi::allTextsObject(R"({"cpu":"3%","load":1})"), std::nullopt);

    EXPECT_FALSE(ServerWebApi::answered({std::nullopt, 0, ""}));
    // An answer needs data and an empty error text. Data that arrived before an error does not
    // count, while an empty body without an error does.
    EXPECT_FALSE(ServerWebApi::answered({std::string("{}"), 0, "reset"}));
    EXPECT_TRUE(ServerWebApi::answered({std::string(), 204, ""}));
    // "No data" is the fallback for when the transport gave no reason of its own.
    EXPECT_EQ(ServerWebApi::failureText({std::nullopt, 0, ""}), "No data");
    EXPECT_EQ(ServerWebApi::failureText({std::nullopt, 0, "Connection refused"}), "Connection refused");
}

TEST(ServerWebApi, EveryWrittenValueIsOneLine) {
    EXPECT_EQ(ServerWebApi::textLine("Media smb /Volumes/Media"), "Media smb /Volumes/Media");
    // The expected text holds a backslash followed by a letter, not a control character, so one
    // value cannot spread over two lines.
    EXPECT_EQ(ServerWebApi::textLine("a\nb\r\tc\x01"), "a\\nb\\r\\tc\\u0001");
    // Keys come out in alphabetical order, because the JSON library keeps object members sorted.
    EXPECT_EQ(ServerWebApi::valueLine({{"z", 1}, {"a", "x\ny"}}), R"({"a":"x\ny","z":1})");
    // The invalid byte is replaced by U+FFFD, which is EF BF BD in UTF-8, so writing such a value
    // does not fail.
    EXPECT_EQ(ServerWebApi::valueLine(nlohmann::json("bad \xff")), "\"bad \xEF\xBF\xBD\"");
}

TEST(ServerWebApi, LinesOfOneWriteStayTogether) {
    webapitest::CapturedOutput captured;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer) {
        // The writer number is captured by value, since the loop changes its variable while the
        // threads run.
        writers.emplace_back([&, writer] {
            for (int i = 0; i < 200; ++i) {
                captured.output()->write({"begin " + std::to_string(writer), "end " + std::to_string(writer)});
            }
        });
    }
    for (auto& thread : writers) {
        thread.join();
    }
    const auto lines = captured.lines();
    // 4 writers times 200 writes times 2 lines.
    ASSERT_EQ(lines.size(), 1600u);
    // Writers may alternate between pairs but not within one: "begin 3" has to be followed
    // directly by "end 3".
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        ASSERT_EQ(lines[i].substr(0, 6), "begin ");
        EXPECT_EQ(lines[i + 1], "end " + lines[i].substr(6));
    }
}

TEST(ServerWebApiSettings, DefaultsAndOverrides) {
    // The guards are kept in a vector so that the variables stay unset until the test ends,
    // whatever the environment of the test run holds.
    std::vector<std::unique_ptr<testsupport::ScopedEnvironmentVariable>> unset;
    for (const char* name : {"VESSAMONT_API_HOST", "VESSAMONT_API_PORT", "VESSAMONT_API_SHARES_URL",
                             "VESSAMONT_API_STATS_HOST", "VESSAMONT_API_CPU_STATS_HOST", "VESSAMONT_API_LOGS_HOST",
                             "VESSAMONT_API_REBOOT_HOST", "VESSAMONT_API_PASSWORD", "VESSAMONT_API_PLACEHOLDER_TOKEN"}) {
        unset.push_back(std::make_unique<testsupport::ScopedEnvironmentVariable>(name, std::nullopt));
    }
    const auto defaults = kivo::ServerWebApiSettings::fromEnvironment();
    EXPECT_EQ(defaults.apiHost, "");
    EXPECT_EQ(defaults.apiPort, "");
    EXPECT_EQ(defaults.sharesUrl, "");
    EXPECT_EQ(defaults.statsHost, "172.27.3.250:80");
    EXPECT_EQ(defaults.cpuStatsHost, "172.27.1.250:80");
    EXPECT_EQ(defaults.logsHost, "172.27.5.250:80");
    EXPECT_EQ(defaults.rebootHost, "172.27.1.250:80");
    EXPECT_EQ(defaults.password.size(), 4u);
    EXPECT_EQ(defaults.placeholderToken.size(), 1u);

    testsupport::ScopedEnvironmentVariable host("VESSAMONT_API_HOST", std::string("nas.local"));
    testsupport::ScopedEnvironmentVariable password("VESSAMONT_API_PASSWORD", std::string("other"));
    // The settings are read anew on each call, so variables set after the first call take effect.
    const auto overridden = kivo::ServerWebApiSettings::fromEnvironment();
    EXPECT_EQ(overridden.apiHost, "nas.local");
    EXPECT_EQ(overridden.password, "other");
}

} // namespace
