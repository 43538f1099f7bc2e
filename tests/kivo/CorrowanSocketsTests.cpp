/*
 * Drives a client for logins, share lists and system requests against a server on the loopback
 * address, and compares what the transport sent, what the server received and which lines the
 * client wrote. A test sets the server's answers, builds a Harness around that server, starts an
 * operation and waits for it with finish() before reading any record. The counts given to finish()
 * are running totals for one Harness, so a later step has to add the requests of the earlier ones.
 * A login sets off further requests: when its answer is a JSON object, both share lists are
 * fetched as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivoClientKit/CorrowanSockets.h"
#include "WebApiHarness.h"
#include "support/LoopbackHttpsServer.h"

namespace {

using kivo::CorrowanSockets;
using testsupport::LoopbackHttpsServer;
using webapitest::kPassword;
using webapitest::kPlaceholder;

const std::string kIssued = "tok-Secret-64";
// The keys are in alphabetical order and there are no spaces, because the client writes the record
// back in that form and the login test compares the line with this same text.
const std::string kRecordWithShares =
    R"({"connectionType":"smb","isAutoMountEnabled":false,"isMounted":true,"isSpotlightIndexingEnabled":true,)"
    R"("mountPath":"/Volumes/Media","name":"Media","shares":["Media","Backup"]})";

// Ties one client to a server, a counting transport and captured output. The server is held by
// reference, so a test must declare it before the Harness.
struct Harness {
    explicit Harness(LoopbackHttpsServer& aimedAt)
        : server(aimedAt), sockets("127.0.0.1", std::to_string(server.port()), environment()) {}

    // Hands out this object's own transport and output, so extra clients built from it are
    // recorded in the same place as sockets.
    CorrowanSockets::Environment environment() {
        return {webapitest::settingsFor(server), transport.transport(), output.output()};
    }
    std::string address(const std::string& target) const { return server.url(target); }
    // A failed wait returns from this helper only and the calling test continues, which is why
    // tests check the size of a record before indexing it.
    void finish(std::size_t count) { ASSERT_TRUE(transport.waitForFinished(count)); }

    LoopbackHttpsServer& server;
    webapitest::CountingTransport transport;
    webapitest::CapturedOutput output;
    // Must stay the last member: its initializer calls environment(), which uses transport and
    // output, and members are built in the order they are declared.
    CorrowanSockets sockets;
};

TEST(CorrowanSockets, ANewClientHasNoServerAndSendsNothing) {
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    Harness h(server);
    CorrowanSockets fresh(h.environment());
    EXPECT_EQ(fresh.serverAddress(), "");
    EXPECT_EQ(fresh.portNumber(), "");
    // With no host and no port only the fixed parts of the address are left, and the three calls
    // below must not send to it.
    EXPECT_EQ(fresh.baseAddress(), "http://:");
    EXPECT_EQ(fresh.token(), kPlaceholder);
    fresh.auth();
    fresh.getSmbShares();
    fresh.getNfsShares();
    EXPECT_TRUE(h.transport.sent().empty());
    EXPECT_TRUE(h.output.lines().empty());

    CorrowanSockets aimed("10.0.0.2", "8080", h.environment());
    EXPECT_EQ(aimed.baseAddress(), "http://10.0.0.2:8080");
    // Each pair would change the meaning of the address if it were pasted in: "a/b?" would start a
    // path and a query, "u@h" would name a user, and "80/../" would add a path after the port. The
    // client must send nothing for them.
    for (const auto& [host, port] : std::vector<std::pair<std::string, std::string>>{{"a/b?", "80"}, {"u@h", "80"},
                                                                                      {"127.0.0.1", "80/../"}}) {
        CorrowanSockets odd(host, port, h.environment());
        odd.auth();
        odd.getSmbShares();
    }
    EXPECT_TRUE(h.transport.sent().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST(CorrowanSockets, ALoginWithATokenAsksForBothShareListsWithIt) {
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    const std::string answer = R"({"token":")" + kIssued + R"("})";
    server.setAnswer("POST", "/auth/login", {200, answer});
    server.setAnswer("GET", "/api/smbShares", {200, kRecordWithShares});
    server.setAnswer("GET", "/api/nfsShares", {200, R"({"exports":["/srv"]})"});
    Harness h(server);

    h.sockets.auth();
    // One login and the two lists it sets off.
    h.finish(3);
    const auto sent = h.transport.sent();
    ASSERT_EQ(sent.size(), 3u);
    // The token parameter stays empty in the address even after a login that gave a token; the
    // token travels in the Authorization header alone.
    EXPECT_EQ(sent[1].request.url, h.address("/api/smbShares?token="));
    EXPECT_EQ(sent[2].request.url, h.address("/api/nfsShares?token="));
    EXPECT_EQ(h.sockets.token(), kIssued);
    const auto requests = server.recordedRequests();
    ASSERT_EQ(requests.size(), 3u);
    // Starts at 1 to pass over the login. The two lists may reach the server in either order, so
    // both get the same checks.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].header("Authorization"), "Bearer " + kIssued);
        EXPECT_EQ(requests[i].target.find(kIssued), std::string::npos);
    }

    // The login's length line, then the SMB address; the two answers in either order.
    const auto lines = h.output.lines();
    ASSERT_EQ(lines.size(), 6u);
    // The login writes the length of its answer, not the answer, which holds the token: here 10 +
    // 13 + 2 = 25 characters.
    EXPECT_EQ(lines[0], std::to_string(answer.size()));
    EXPECT_EQ(lines[1], h.address("/api/smbShares?token="));
    const std::vector<std::string> smb = {"Media smb /Volumes/Media", kRecordWithShares, R"(["Media","Backup"])"};
    const std::vector<std::string> rest(lines.begin() + 2, lines.end());
    // Four lines are left, three from SMB and one from NFS. With SMB first they are 0 to 2 and NFS
    // is 3; otherwise NFS is 0 and SMB is 1 to 3. The three SMB lines must stay together in both
    // cases.
    const bool smbFirst = rest[0] == smb[0];
    EXPECT_EQ(std::vector<std::string>(rest.begin() + (smbFirst ? 0 : 1), rest.begin() + (smbFirst ? 3 : 4)), smb);
    EXPECT_EQ(rest[smbFirst ? 3 : 0], R"({"exports":["/srv"]})");

    // The system requests still carry the placeholder, whatever the login gave.
    h.sockets.getCpuStats();
    h.finish(4);
    EXPECT_EQ(server.recordedRequests().back().header("Authorization"), "Bearer " + kPlaceholder);
    EXPECT_EQ(server.recordedRequests().back().target, "/api/system/cpuStats?token=");
    webapitest::expectNoSecrets(h.output.lines(), server, {kPassword, kIssued, kPlaceholder});
}

// An object without a text token still leads to both share lists, sent with the placeholder, and a
// 401 status does not prevent that. An array ends the exchange after the login, so the total is 1
// and the header loop has nothing to check.
TEST(CorrowanSockets, LoginAnswersWithoutATokenOrWithoutAnObject) {
    struct Case {
        std::string name;
        LoopbackHttpsServer::Answer answer;
        std::size_t requests; // in all
    };
    for (const Case& c : std::vector<Case>{{"no token", {401, R"({"error":"denied"})"}, 3},
                                            {"a numeric token", {200, R"({"token":7})"}, 3},
                                            {"an array", {200, R"([{"token":"x"}])"}, 1}}) {
        SCOPED_TRACE(c.name);
        LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
        server.setAnswer("POST", "/auth/login", c.answer);
        Harness h(server);
        h.sockets.auth();
        h.finish(c.requests);
        const auto requests = server.recordedRequests();
        ASSERT_EQ(requests.size(), c.requests);
        for (std::size_t i = 1; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].header("Authorization"), "Bearer " + kPlaceholder);
        }
        // The length is written before the kind of answer matters: the array case gives 15
        // although it leads to no further request.
        EXPECT_EQ(h.output.lines().front(), std::to_string(c.answer.body.size()));
        EXPECT_EQ(h.sockets.token(), kPlaceholder);
    }
}

TEST(CorrowanSockets, FailedExchangesWriteWhatEachOperationSays) {
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    for (const char* path : {"/auth/login", "/api/smbShares", "/api/nfsShares", "/api/system/stats"}) {
        // With the last field set, the exchange ends without data in spite of the status 200. The
        // path is compared through std::string because two char pointers would compare addresses,
        // not text.
        server.setAnswer(path == std::string("/auth/login") ? "POST" : "GET", path, {200, "", "", {}, true});
    }
    Harness h(server);
    h.sockets.auth();
    h.finish(1);
    const auto login = h.output.lines();
    ASSERT_EQ(login.size(), 2u);
    EXPECT_EQ(login[0], "no data");
    EXPECT_FALSE(login[1].empty());
    EXPECT_EQ(server.recordedRequests().size(), 1u) << "no share list after a failed login";

    const std::string smb = h.address("/api/smbShares?token=");
    const std::string nfs = h.address("/api/nfsShares?token=");
    const std::string stats = h.address("/api/system/stats?token=");
    // Each operation is finished before the next one starts, which fixes the order of the lines
    // compared below.
    h.sockets.getSmbShares();
    h.finish(2);
    h.sockets.getNfsShares();
    h.finish(3);
    h.sockets.getStats();
    h.finish(4);
    const auto lines = h.output.lines();
    ASSERT_EQ(lines.size(), 2u + 3u + 2u + 2u);
    // The wording of the failure is taken from the login instead of being spelled out; the others
    // fail in the same way and must give the same text.
    const std::string reason = login[1];
    // SMB writes its address before sending and again on failure, NFS only on failure, and the
    // statistics only before sending. With the two login lines that makes 2 + 3 + 2 + 2 = 9.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{smb, smb, reason, nfs, reason, stats, reason}));
}

TEST(CorrowanSockets, AnswersAreShownOnlyAsTheirKind) {
    struct Case {
        std::string name;
        std::function<void(CorrowanSockets&)> send;
        std::string method, path;
        std::string body;
        std::vector<std::string> lines; // after the address line
    };
    // What is shown depends on the operation: an SMB answer that is no share record gives a fixed
    // error text, statistics need a text for each value, so the number 0.1 suppresses them, and
    // processor statistics take nested values too. Objects come back with sorted keys, so "uptime"
    // before "load" is written the other way round.
    const std::vector<Case> cases = {
        {"SMB list object without a share record", [](CorrowanSockets& s) { s.getSmbShares(); }, "GET", "/api/smbShares",
         R"({"shares":[{"name":"Media"}]})", {"Error: Couldn't decode data into Blog"}},
        {"SMB record without shares", [](CorrowanSockets& s) { s.getSmbShares(); }, "GET", "/api/smbShares",
         R"({"name":"M","connectionType":"nfs","mountPath":"/V","isMounted":false,"isAutoMountEnabled":true,)"
         R"("isSpotlightIndexingEnabled":false})",
         {"M nfs /V",
          R"({"connectionType":"nfs","isAutoMountEnabled":true,"isMounted":false,"isSpotlightIndexingEnabled":false,)"
          R"("mountPath":"/V","name":"M"})"}},
        {"statistics of texts", [](CorrowanSockets& s) { s.getStats(); }, "GET", "/api/system/stats",
         R"({"uptime":"2d","load":"0.1"})", {R"({"load":"0.1","uptime":"2d"})"}},
        {"statistics with a number", [](CorrowanSockets& s) { s.getStats(); }, "GET", "/api/system/stats",
         R"({"uptime":"2d","load":0.1})", {}},
        {"processor statistics of any kind", [](CorrowanSockets& s) { s.getCpuStats(); }, "GET",
         "/api/system/cpuStats", R"({"cores":[1,2]})", {R"({"cores":[1,2]})"}},
        {"logs as an array", [](CorrowanSockets& s) { s.getSystemLogs(); }, "GET", "/api/system/logs",
         R"(["line"])", {}},
        {"reboot", [](CorrowanSockets& s) { s.postReboot(); }, "POST", "/api/system/reboot", R"({"ok":true})",
         {R"({"ok":true})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and Harness for each case let finish(1) and the full comparison of lines
        // start from zero.
        LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
        server.setAnswer(c.method, c.path, {200, c.body});
        Harness h(server);
        c.send(h.sockets);
        h.finish(1);
        std::vector<std::string> expected{h.address(c.path + "?token=")};
        // An empty list of lines means that the address is all the client may write.
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(h.output.lines(), expected);
    }

    // The NFS list writes no address before sending.
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    server.setAnswer("GET", "/api/nfsShares", {200, R"({"exports":[]})"});
    Harness h(server);
    h.sockets.getNfsShares();
    h.finish(1);
    // A single line is expected, whereas the same request writes its address when it fails.
    EXPECT_EQ(h.output.lines(), std::vector<std::string>{R"({"exports":[]})"});
}

} // namespace
