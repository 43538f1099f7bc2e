#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoClientKit/AuthController.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/TimerScheduler.h"
#include "WebApiHarness.h"
#include "support/LoopbackHttpsServer.h"
#include "support/MainLoop.h"
#include "support/ManualTimerScheduler.h"

namespace {

using kivo::AuthController;
using testsupport::LoopbackHttpsServer;
using webapitest::kPassword;

const std::string kIssued = "tok-Secret-55";
const std::string kEarlier = "tok-Earlier-31";

// One controller aimed at a server, with every surrounding it uses under the test's eyes.
struct Harness {
    explicit Harness(LoopbackHttpsServer& aimedAt, std::chrono::milliseconds timeLimit = std::chrono::seconds(10))
        : server(aimedAt) {
        AuthController::Environment environment;
        environment.settings = webapitest::settingsFor(server);
        environment.transport = transport.transport();
        environment.timers = timers;
        environment.output = output.output();
        environment.timeLimit = timeLimit;
        environment.answerQueue = answers;
        environment.timerQueue = timerQueue;
        controller = AuthController::make(std::move(environment));
        controller->setDelegate(delegate);
    }
    ~Harness() { controller->stopCheckAuthorizationEveryTimeInterval(); }

    // Waits until `count` exchanges ended and their answers were handled.
    void settle(std::size_t count) {
        ASSERT_TRUE(transport.waitForFinished(count));
        answers->sync([] {});
    }

    LoopbackHttpsServer& server;
    webapitest::CountingTransport transport;
    webapitest::CapturedOutput output;
    std::shared_ptr<testsupport::ManualTimerScheduler> timers = std::make_shared<testsupport::ManualTimerScheduler>();
    std::shared_ptr<platform::DispatchQueue> answers = platform::DispatchQueue::makeSerial("test.answers");
    std::shared_ptr<platform::DispatchQueue> timerQueue = platform::DispatchQueue::makeSerial("test.timer");
    std::shared_ptr<webapitest::RecordingDelegate> delegate = std::make_shared<webapitest::RecordingDelegate>();
    std::shared_ptr<AuthController> controller;
};

using Answer = LoopbackHttpsServer::Answer;

TEST(AuthController, LoginOutcomes) {
    struct Case {
        std::string name;
        Answer answer;
        bool authorizedBefore;
        std::string token;
        bool authorized;
        std::vector<std::string> events;
        std::vector<std::string> lines;
    };
    const std::string issued = R"({"token":")" + kIssued + R"("})";
    const std::vector<Case> cases = {
        {"token while unauthorised", {200, issued}, false, kIssued, true, {"change:true", "succeed"}, {}},
        {"token again", {200, issued}, true, kIssued, true, {"succeed"}, {}},
        {"refusal that carries a token", {401, issued}, false, kIssued, true, {"change:true", "succeed"}, {}},
        {"refusal without a token", {401, R"({"error":"denied"})"}, true, kEarlier, false, {"change:false", "fail"}, {"HTTP 401"}},
        {"server error that is no JSON", {500, "oops", "text/plain"}, false, kEarlier, false, {"fail"}, {"HTTP 500"}},
        {"an array", {200, "[" + issued + "]"}, false, kEarlier, false, {}, {}},
        {"an object without a token", {200, R"({"user":"main"})"}, true, kEarlier, true, {}, {}},
        {"a numeric token", {200, R"({"token":42})"}, false, kEarlier, false, {}, {}},
        {"an empty answer", {200, ""}, false, kEarlier, false, {}, {}},
        {"a redirect, not followed", {302, "", "text/plain", {{"Location", "/auth/elsewhere"}}}, false, kEarlier, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
        server.setAnswer("POST", "/auth/login", c.answer);
        server.setAnswer("POST", "/auth/elsewhere", {200, issued});
        server.setAnswer("GET", "/auth/elsewhere", {200, issued});
        Harness h(server);
        h.controller->setToken(kEarlier);
        h.controller->setAuthorized(c.authorizedBefore);
        h.delegate->clear();

        h.controller->authorize();
        h.settle(1);

        EXPECT_EQ(h.controller->token(), c.token);
        EXPECT_EQ(h.controller->authorized(), c.authorized);
        EXPECT_EQ(h.delegate->events(), c.events);
        EXPECT_EQ(h.output.lines(), c.lines);
        EXPECT_EQ(server.requests(), std::vector<std::string>{"/auth/login"});
        webapitest::expectNoSecrets(h.output.lines(), server, {kPassword, kIssued, kEarlier});
    }
}

TEST(AuthController, ExchangesThatEndWithoutAnAnswerAreFailures) {
    LoopbackHttpsServer hangingUp(LoopbackHttpsServer::Mode::plain);
    hangingUp.setAnswer("POST", "/auth/login", {200, "", "", {}, true});
    LoopbackHttpsServer silent(LoopbackHttpsServer::Mode::silent);
    LoopbackHttpsServer unused(LoopbackHttpsServer::Mode::plain);

    struct Case {
        std::string name;
        LoopbackHttpsServer& server;
        std::optional<std::string> port; // none: the server's
    };
    const std::vector<Case> cases = {
        {"connection refused", unused, webapitest::closedPort()},
        {"closed without an answer", hangingUp, std::nullopt},
        {"silent past the time limit", silent, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthController::Environment environment;
        webapitest::CountingTransport transport;
        webapitest::CapturedOutput output;
        auto delegate = std::make_shared<webapitest::RecordingDelegate>();
        auto answers = platform::DispatchQueue::makeSerial("test.answers");
        environment.settings = webapitest::settingsFor(c.server);
        if (c.port) {
            environment.settings.apiPort = *c.port;
        }
        environment.transport = transport.transport();
        environment.timers = std::make_shared<testsupport::ManualTimerScheduler>();
        environment.output = output.output();
        environment.timeLimit = std::chrono::milliseconds(300);
        environment.answerQueue = answers;
        auto controller = AuthController::make(std::move(environment));
        controller->setDelegate(delegate);
        controller->setToken(kIssued);
        controller->setAuthorized(true);
        delegate->clear();

        controller->authorize();
        ASSERT_TRUE(transport.waitForFinished(1));
        answers->sync([] {});

        const auto lines = output.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_FALSE(lines[0].empty());
        EXPECT_NE(lines[0], "No data"); // the transport's own reason
        EXPECT_FALSE(controller->authorized());
        EXPECT_EQ(controller->token(), kIssued);
        EXPECT_EQ(delegate->events(), (std::vector<std::string>{"change:false", "fail"}));
        webapitest::expectNoSecrets(lines, c.server, {kPassword, kIssued});
    }
}

TEST(AuthController, DelegateIsOptionalAndHeldWeakly) {
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    server.setAnswer("POST", "/auth/login", {200, R"({"token":")" + kIssued + R"("})"});
    Harness h(server);
    std::weak_ptr<webapitest::RecordingDelegate> gone = h.delegate;
    h.delegate.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(h.controller->delegate(), nullptr);

    h.controller->authorize();
    h.settle(1);
    EXPECT_EQ(h.controller->token(), kIssued);
    EXPECT_TRUE(h.controller->authorized());

    server.setAnswer("POST", "/auth/login", {403, "{}"});
    h.controller->authorize();
    h.settle(2);
    EXPECT_FALSE(h.controller->authorized());
    EXPECT_EQ(h.controller->token(), kIssued);
}

TEST(AuthController, SettingAuthorizedTellsTheDelegateOnlyOfANewValueBeforeReturning) {
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    Harness h(server);
    h.controller->setAuthorized(false);
    EXPECT_TRUE(h.delegate->events().empty());
    h.controller->setAuthorized(true);
    EXPECT_EQ(h.delegate->events(), std::vector<std::string>{"change:true"});
    h.controller->setAuthorized(true);
    EXPECT_EQ(h.delegate->events(), std::vector<std::string>{"change:true"});

    std::thread::id other;
    std::thread([&] {
        other = std::this_thread::get_id();
        h.controller->setAuthorized(false);
    }).join();
    EXPECT_EQ(h.delegate->events(), (std::vector<std::string>{"change:true", "change:false"}));
    EXPECT_EQ(h.delegate->threads().back(), other);
    EXPECT_FALSE(h.controller->authorized());
    EXPECT_TRUE(h.transport.sent().empty());
}

TEST(AuthController, ANewControllerHasNoServerAndSendsNothing) {
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    struct Case {
        std::string host, port;
    };
    for (const Case& c : std::vector<Case>{{"", ""}, {"a/b?", "80"}, {"u@h", "80"}, {"127.0.0.1", "80/../"}}) {
        SCOPED_TRACE(c.host + " " + c.port);
        Harness h(server);
        AuthController::Environment environment;
        environment.settings = webapitest::settingsFor(server);
        environment.settings.apiHost = c.host;
        environment.settings.apiPort = c.port;
        environment.transport = h.transport.transport();
        environment.timers = h.timers;
        environment.output = h.output.output();
        auto controller = AuthController::make(std::move(environment));
        controller->setDelegate(h.delegate);
        EXPECT_EQ(controller->httpAddress(), "http://" + c.host + ":" + c.port);

        controller->authorize();
        controller->auth("main", kPassword);
        EXPECT_TRUE(h.transport.sent().empty());
        EXPECT_TRUE(h.output.lines().empty());
        EXPECT_TRUE(h.delegate->events().empty());
        EXPECT_FALSE(controller->authorized());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(AuthController, ReloginTimerOnAManualClock) {
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    server.setAnswer("POST", "/auth/login", {200, R"({"token":")" + kIssued + R"("})"});
    Harness h(server);

    h.controller->stopCheckAuthorizationEveryTimeInterval(); // no timer: nothing happens
    h.controller->checkAuthorizationEveryTimeInterval(5);
    h.controller->checkAuthorizationEveryTimeInterval(7);
    h.timerQueue->sync([] {});
    EXPECT_EQ(h.timers->pendingCount(), 1u);
    EXPECT_TRUE(h.transport.sent().empty()) << "starting logs in by itself";

    h.timers->advance(std::chrono::seconds(5));
    EXPECT_TRUE(h.transport.sent().empty()) << "the first timer still fired";
    h.timers->advance(std::chrono::seconds(2));
    h.settle(1);
    h.timers->advance(std::chrono::seconds(7));
    h.settle(2);

    const auto requests = server.recordedRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.target, "/auth/login");
        EXPECT_EQ(nlohmann::json::parse(request.body), (nlohmann::json{{"username", "main"}, {"password", kPassword}}));
    }
    EXPECT_EQ(h.delegate->events(), (std::vector<std::string>{"change:true", "succeed", "succeed"}));

    std::thread([&] { h.controller->stopCheckAuthorizationEveryTimeInterval(); }).join();
    EXPECT_EQ(h.timers->pendingCount(), 0u);
    h.timers->advance(std::chrono::seconds(30));
    EXPECT_EQ(h.transport.sent().size(), 2u);

    // A start that a stop overtakes never schedules.
    h.controller->checkAuthorizationEveryTimeInterval(3);
    h.controller->stopCheckAuthorizationEveryTimeInterval();
    h.timerQueue->sync([] {});
    h.timers->advance(std::chrono::seconds(30));
    EXPECT_EQ(h.transport.sent().size(), 2u);
    webapitest::expectNoSecrets(h.output.lines(), server, {kPassword, kIssued});
}

TEST(AuthController, ReloginTimerRefusesIntervalsItCannotKeep) {
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    Harness h(server);
    for (const double interval : {0.0, -1.0, 0.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        h.controller->checkAuthorizationEveryTimeInterval(interval);
    }
    h.timerQueue->sync([] {});
    EXPECT_EQ(h.timers->pendingCount(), 0u);
}

TEST(AuthController, ReloginTimerFiresOnTheMainLoop) {
    LoopbackHttpsServer server(LoopbackHttpsServer::Mode::plain);
    server.setAnswer("POST", "/auth/login", {200, R"({"token":")" + kIssued + R"("})"});
    webapitest::CountingTransport transport;
    webapitest::CapturedOutput output;
    AuthController::Environment environment;
    environment.settings = webapitest::settingsFor(server);
    environment.transport = transport.transport();
    environment.timers = platform::TimerScheduler::mainLoop();
    environment.output = output.output();
    auto controller = AuthController::make(std::move(environment));

    const auto started = std::chrono::steady_clock::now();
    controller->checkAuthorizationEveryTimeInterval(1);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return !transport.sent().empty(); }, std::chrono::seconds(5)));
    controller->stopCheckAuthorizationEveryTimeInterval();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_TRUE(transport.sent().front().onMainThread);
    ASSERT_TRUE(transport.waitForFinished(1));
    EXPECT_TRUE(testsupport::runMainUntil([&] { return controller->authorized(); }, std::chrono::seconds(5)));
    EXPECT_EQ(controller->token(), kIssued);
    testsupport::runMainFor(std::chrono::milliseconds(1200));
    EXPECT_EQ(transport.sent().size(), 1u) << "the timer fired after its stop";
}

} // namespace
