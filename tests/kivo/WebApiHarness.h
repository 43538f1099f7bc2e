#pragma once
// What the web API client tests share: settings aimed at a loopback server, a capture of the
// written lines, a transport that records and counts the real exchanges, a recording delegate,
// and the check that no secret was written, logged or put into an address.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KivoClientKit/OrrenfellAuthorizationDelegate.h"
#include "KivoClientKit/ServerWebApi.h"
#include "KivoClientKit/ServerWebApiSettings.h"
#include "support/LoopbackHttpsServer.h"

namespace webapitest {

inline const std::string kPassword = "pw-Secret-93";
inline const std::string kPlaceholder = "ph-Secret-17";

// Every host of the settings at the server; the share list at "/shares".
kivo::ServerWebApiSettings settingsFor(const testsupport::LoopbackHttpsServer& server);

// Waits (up to 10 s) until the predicate holds, checking it under the mutex on every change.
class Waitable {
public:
    bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));

protected:
    void changed();
    mutable std::mutex mutex_;

private:
    std::condition_variable condition_;
};

class CapturedOutput : public Waitable {
public:
    CapturedOutput();
    std::shared_ptr<kivo::ServerWebApi::Output> output() const { return output_; }
    std::vector<std::string> lines() const;
    // The blocks of single writes, in order.
    std::vector<std::string> blocks() const;
    bool waitForLines(std::size_t count);

private:
    std::shared_ptr<kivo::ServerWebApi::Output> output_;
    std::vector<std::string> blocks_;
};

// Sends through the real client and counts the finished exchanges (their completions returned).
class CountingTransport : public Waitable {
public:
    struct Sent {
        platform::HttpClient::Request request;
        bool onMainThread = false;
    };
    // Waits for every exchange it started, so no completion outlives it.
    ~CountingTransport();
    kivo::ServerWebApi::Transport transport();
    std::vector<Sent> sent() const;
    std::size_t finished() const;
    bool waitForFinished(std::size_t count);

private:
    std::vector<Sent> sent_;
    std::size_t finished_ = 0;
};

class RecordingDelegate : public kivo::OrrenfellAuthorizationDelegate, public Waitable {
public:
    void authorizationDidFail() override { record("fail"); }
    void authorizationDidSucceed() override { record("succeed"); }
    void authorizationDidChange(bool authorized) override { record(authorized ? "change:true" : "change:false"); }

    std::vector<std::string> events() const;
    std::vector<std::thread::id> threads() const;
    void clear();

private:
    void record(std::string event);
    std::vector<std::string> events_;
    std::vector<std::thread::id> threads_;
};

// No written line, recorded request target or debug-log line holds one of the secrets.
void expectNoSecrets(const std::vector<std::string>& lines, const testsupport::LoopbackHttpsServer& server,
                     const std::vector<std::string>& secrets);

// A port on 127.0.0.1 where nothing listens.
std::string closedPort();

} // namespace webapitest
