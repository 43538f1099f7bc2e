/*
 * Drives a SharesController against a plain HTTP server on the loopback interface and compares the
 * lines it writes. Harness connects the controller to a counting transport, a captured output and
 * an AuthController that already holds a token. Answers arrive after the request method has
 * returned, so a test waits for the transport's finished count before it reads the output. Both
 * the transport's count and the captured lines accumulate over the life of one Harness.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivoClientKit/AuthController.h"
#include "KivoClientKit/SharesController.h"
#include "WebApiHarness.h"
#include "support/LoopbackHttpsServer.h"
#include "support/ManualTimerScheduler.h"

namespace {

using kivo::SharesController;
using testsupport::LoopbackHttpsServer;

// The members are in alphabetical order and without blanks, which is how the controller writes
// JSON, so the same text serves as the answer and as the expected line.
const std::string kRecord = R"({"connectionType":"smb","isAutoMountEnabled":false,"isMounted":true,)"
                            R"("isSpotlightIndexingEnabled":false,"mountPath":"/Volumes/Media","name":"Media"})";

// The token is set directly, so no login request takes place.
std::shared_ptr<kivo::AuthController> authControllerWithToken(const std::string& token) {
    kivo::AuthController::Environment environment;
    environment.timers = std::make_shared<testsupport::ManualTimerScheduler>();
    environment.output = std::make_shared<kivo::ServerWebApi::Output>(nullptr);
    auto controller = kivo::AuthController::make(std::move(environment));
    controller->setToken(token);
    return controller;
}

struct Harness {
    explicit Harness(std::string address, const std::string& token = "")
        : controller({std::move(address), transport.transport(), output.output(), authControllerWithToken(token)}) {}

    // Members are constructed in the order of declaration and the controller takes its transport
    // and output from these two, so they have to stay above it.
    webapitest::CountingTransport transport;
    webapitest::CapturedOutput output;
    SharesController controller;
};

TEST(SharesController, SendsNothingWithoutAUsableAddress) {
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    // The last two addresses name the running server, so a request sent in spite of the scheme or
    // the credentials would show up in its list.
    for (const std::string& address : {std::string(), std::string("shares"), "ftp://" + server.hostAndPort() + "/shares",
                                      "http://main:pw@" + server.hostAndPort() + "/shares"}) {
        SCOPED_TRACE(address);
        Harness h(address);
        h.controller.requestShares();
        h.controller.requestSharesJson();
        EXPECT_TRUE(h.transport.sent().empty());
        // Not even the address line is written when the address is refused.
        EXPECT_TRUE(h.output.lines().empty());
    }
    // The library's own controller, with the share-list address unset as it is by default.
    SharesController().requestShares();
    EXPECT_TRUE(server.requests().empty());
}

TEST(SharesController, WritesWhatEachAnswerHolds) {
    struct Case {
        std::string name;
        LoopbackHttpsServer::Answer answer;
        std::vector<std::string> shares;     // after the address line
        std::vector<std::string> sharesJson;
    };
    // requestShares writes the whole object, then its "shares" member if there is one, then either
    // the fields of the share or the decoding error. An object with a list is therefore written
    // and still ends with the error. An array is not an object, so only the error is left, and
    // requestSharesJson writes nothing for it.
    const std::vector<Case> cases = {
        {"a share list object", {200, R"({"shares":[{"name":"Media"}]})"},
         {R"({"shares":[{"name":"Media"}]})", R"([{"name":"Media"}])", "Error: Couldn't decode data into Share"},
         {R"({"shares":[{"name":"Media"}]})"}},
        {"one share record", {200, kRecord},
         {kRecord, "Media smb /Volumes/Media", "Media", "/Volumes/Media", "smb"},
         {kRecord}},
        {"an array, with an error status not looked at", {500, "[" + kRecord + "]"},
         {"Error: Couldn't decode data into Share"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
        server.setAnswer("GET", "/api/shares", c.answer);
        const std::string address = server.url("/api/shares");
        Harness h(address, "tok-Secret-8");

        h.controller.requestShares();
        // Without this wait the lines could be read before the answer has been handled.
        ASSERT_TRUE(h.transport.waitForFinished(1));
        std::vector<std::string> expected{address};
        expected.insert(expected.end(), c.shares.begin(), c.shares.end());
        EXPECT_EQ(h.output.lines(), expected);

        h.controller.requestSharesJson();
        ASSERT_TRUE(h.transport.waitForFinished(2));
        // The output still holds the lines of the first request, so the second expectation is
        // appended to them. requestSharesJson adds no address line when an answer came.
        expected.insert(expected.end(), c.sharesJson.begin(), c.sharesJson.end());
        EXPECT_EQ(h.output.lines(), expected);

        for (const auto& request : server.recordedRequests()) {
            EXPECT_EQ(request.header("Authorization"), "Bearer tok-Secret-8");
        }
        // The token goes out in the header checked above but must not turn up in the written
        // lines.
        webapitest::expectNoSecrets(h.output.lines(), server, {"tok-Secret-8"});
    }
}

TEST(SharesController, WritesTheAddressAndTheReasonWhenNoAnswerCame) {
    // Nothing listens on this port, so the connection fails and no answer arrives.
    const std::string address = "http://127.0.0.1:" + webapitest::closedPort() + "/api/shares";
    Harness h(address);
    h.controller.requestShares();
    ASSERT_TRUE(h.transport.waitForFinished(1));
    h.controller.requestSharesJson();
    ASSERT_TRUE(h.transport.waitForFinished(2));
    const auto lines = h.output.lines();
    // requestShares writes the address before sending and again with the reason, which makes three
    // lines; requestSharesJson writes the address and reason only after the failure, which makes
    // two.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], address);
    EXPECT_EQ(lines[1], address);
    EXPECT_EQ(lines[3], address);
    for (const std::string& reason : {lines[2], lines[4]}) { // the transport's own text, with its timing
        EXPECT_FALSE(reason.empty());
        // The transport supplied a reason, so the fallback text must not replace it.
        EXPECT_NE(reason, "No data");
    }
}

} // namespace
