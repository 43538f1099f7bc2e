// Every request of the three web API clients as it reaches a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoClientKit/AuthController.h"
#include "KivoClientKit/CorrowanSockets.h"
#include "KivoClientKit/SharesController.h"
#include "WebApiHarness.h"
#include "support/LoopbackHttpsServer.h"
#include "support/ManualTimerScheduler.h"

namespace {

using testsupport::LoopbackHttpsServer;
using webapitest::kPassword;
using webapitest::kPlaceholder;

// What a row expects as its body: the indented JSON with user name and password, or nothing at
// all.
enum class Body { login, none };

// Sends the rows one after another through three clients to one server and checks each request as
// received. The clients share the transport and the output, so one count and one list of lines
// cover them all.
TEST(WebApiWire, EveryRequestAsTheServerReadsIt) {
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    // Declared before the clients and so destroyed after them, since the callbacks handed to the
    // clients point into these two objects.
    webapitest::CountingTransport transport;
    webapitest::CapturedOutput output;

    kivo::AuthController::Environment authEnvironment;
    authEnvironment.settings = webapitest::settingsFor(server);
    authEnvironment.transport = transport.transport();
    // The test keeps no handle on this scheduler and so never advances it.
    authEnvironment.timers = std::make_shared<testsupport::ManualTimerScheduler>();
    authEnvironment.output = output.output();
    const auto auth = kivo::AuthController::make(authEnvironment);

    kivo::SharesController shares({server.url("/shares"), transport.transport(), output.output(), auth});

    kivo::CorrowanSockets::Environment socketsEnvironment{webapitest::settingsFor(server), transport.transport(),
                                                          output.output()};
    kivo::CorrowanSockets sockets("127.0.0.1", std::to_string(server.port()), socketsEnvironment);

    struct Case {
        std::string name;
        std::function<void()> send;
        std::string method;
        std::string target;
        // No value means the header must be absent, which differs from "Bearer " with nothing
        // after it, where the header is sent without a token.
        std::optional<std::string> authorization;
        Body body;
    };
    const std::string placeholder = "Bearer " + kPlaceholder;
    // The token parameter stays empty in each address that has one, and the placeholder travels
    // only in the header. The share rows expect an empty bearer value even though the login row
    // has run before them.
    const std::vector<Case> cases = {
        {"login", [&] { auth->authorize(); }, "POST", "/auth/login", std::nullopt, Body::login},
        {"share list before any login", [&] { shares.requestShares(); }, "GET", "/shares", "Bearer ", Body::none},
        {"share list text before any login", [&] { shares.requestSharesJson(); }, "GET", "/shares", "Bearer ", Body::none},
        {"prototype login", [&] { sockets.auth(); }, "POST", "/auth/login", std::nullopt, Body::login},
        {"SMB list", [&] { sockets.getSmbShares(); }, "GET", "/api/smbShares?token=", placeholder, Body::none},
        {"NFS list", [&] { sockets.getNfsShares(); }, "GET", "/api/nfsShares?token=", placeholder, Body::none},
        {"statistics", [&] { sockets.getStats(); }, "GET", "/api/system/stats?token=", placeholder, Body::none},
        {"processor statistics", [&] { sockets.getCpuStats(); }, "GET", "/api/system/cpuStats?token=", placeholder, Body::none},
        {"logs", [&] { sockets.getSystemLogs(); }, "GET", "/api/system/logs?token=", placeholder, Body::none},
        {"reboot", [&] { sockets.postReboot(); }, "POST", "/api/system/reboot?token=", placeholder, Body::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.recordedRequests().size();
        c.send();
        // The number to wait for is taken after send() returns. In the third row before is 2,
        // three requests have been sent, the wait is for three finished, and the server must then
        // hold exactly 3.
        ASSERT_TRUE(transport.waitForFinished(transport.sent().size()));
        const auto requests = server.recordedRequests();
        // Has to stop the test on a mismatch, because back() would otherwise return an older
        // request or read an empty list.
        ASSERT_EQ(requests.size(), before + 1);
        const auto& request = requests.back();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("Accept"), "application/json, text/plain, */*");
        EXPECT_EQ(request.header("Content-Type"), "application/json;charset=UTF-8");
        EXPECT_EQ(request.header("Authorization"), c.authorization);
        // With this header a client may hold its body back until the server agrees to take it.
        EXPECT_EQ(request.header("Expect"), std::nullopt);
        if (c.body == Body::login) {
            // Parsing ignores white space, so the indentation needs its own check.
            EXPECT_NE(request.body.find('\n'), std::string::npos) << "not indented";
            // With exceptions switched off, a malformed body parses to a discarded value, which
            // equals nothing and fails the comparison without throwing.
            EXPECT_EQ(nlohmann::json::parse(request.body, nullptr, false),
                      (nlohmann::json{{"username", "main"}, {"password", kPassword}}));
            EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
        } else {
            EXPECT_EQ(request.body, "");
        }
        // A POST without a body must still state a length of zero, so the server knows that none
        // follows. The GET rows carry no such demand.
        if (c.method == "POST" && c.body == Body::none) {
            EXPECT_EQ(request.header("Content-Length"), "0");
        }
    }
    // Runs after the last row, so it covers the lines and addresses of all the requests together.
    webapitest::expectNoSecrets(output.lines(), server, {kPassword, kPlaceholder});
}

} // namespace
