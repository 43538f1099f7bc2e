/*
 * Runs the share code against a scripted system and collects what it does. FakeSystem holds the
 * answers and the records, and its environment() wraps them in callbacks that the fixture installs
 * in Shares before each test. Tests change the answers at any point, let the code run, then read
 * the records or the script calls that Shares, Alert and AppLoader sent to the one view. The free
 * functions decode those calls back into text or JSON. Callbacks may come from other threads, so
 * the plain fields are shared under one mutex.
 */
#pragma once
// The share code's surroundings for tests: a scripted server-found flag, volume list, mounter,
// unmounter, opener, keychain answer, indexing service and outside-click holds, a private defaults
// file and a recording debug log; the three front-end senders write into one recording view so the
// order across them shows.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/runtime/NotificationCenter.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/AppLoader.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "vessamont/BridgeTestSupport.h"

namespace sharestest {

struct MountCall {
    std::string url, user, password;
    bool operator==(const MountCall&) const = default;
};

// The callbacks from environment() keep a pointer to this object, so it must live until another
// environment is installed.
class FakeSystem {
public:
    FakeSystem() {
        // Counts across all instances in the process, so each one gets a defaults file name of its
        // own: defaults0.json, defaults1.json and so on.
        static std::atomic<int> next{0};
        defaults = std::make_shared<platform::UserDefaults>(
            testsupport::TestEnvironment::makeTempDir("shares-defaults") + "/defaults" + std::to_string(next++) + ".json");
    }

    vessamont::Shares::Environment environment() {
        vessamont::Shares::Environment e;
        // Read at each call, so a test can make the server disappear midway.
        e.serverFound = [this] { return serverFound.load(); };
        e.mountedVolumes = [this] {
            std::lock_guard lock(mutex);
            return volumes;
        };
        // The pointer is copied here, as is the notification centre below; giving the member a new
        // object afterwards does not reach an environment already handed out.
        e.defaults = defaults;
        e.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            logLines.push_back(line);
        };
        e.smbCredential = [this] {
            std::lock_guard lock(mutex);
            return credential;
        };
        e.mountURL = [this](const std::string& url, const std::string& user, const std::string& password) {
            // The answer is copied out and called after the lock is released, so it may block or
            // call addVolume. The mutex is not recursive, and calling it under the lock would
            // deadlock there.
            std::function<std::int32_t(const std::string&)> answer;
            {
                std::lock_guard lock(mutex);
                mounts.push_back({url, user, password});
                answer = mountAnswer;
            }
            // Without a scripted answer every mount returns 1.
            return answer ? answer(url) : 1;
        };
        e.unmount = [this](const platform::MountedVolume& volume) {
            std::lock_guard lock(mutex);
            // Recorded before the outcome is decided, so refused attempts show too. Only a success
            // takes the volume off the list that mountedVolumes reports.
            unmounted.push_back(volume);
            if (!unmountSucceeds) {
                return false;
            }
            std::erase(volumes, volume);
            return true;
        };
        e.openURL = [this](const std::string& url) {
            std::lock_guard lock(mutex);
            opened.push_back(url);
            return true;
        };
        e.takeOutsideClickHold = [this] {
            vessamont::OutsideClickHold hold(holdCount);
            const int now = holdCount->load();
            int seen = maxHolds.load();
            // Raises the recorded maximum without a lock. A failed exchange reloads seen: with now
            // at 3, if another thread stores 2 first, the loop tries again and stores 3; if it
            // stores 4, the loop ends and 4 stays.
            while (now > seen && !maxHolds.compare_exchange_weak(seen, now)) {
            }
            return hold;
        };
        e.osVersion = [this] {
            std::lock_guard lock(mutex);
            return os;
        };
        e.nfsReadAhead = [] { return std::string("64"); };
        e.enableSpotlight = [this](const std::string& name) {
            std::lock_guard lock(mutex);
            // Both directions go into one list, so their order can be checked.
            spotlightCalls.push_back("on " + name);
            return spotlightSucceeds;
        };
        e.disableSpotlight = [this](const std::string& name) {
            std::lock_guard lock(mutex);
            spotlightCalls.push_back("off " + name);
            return spotlightSucceeds;
        };
        e.notificationCenter = center;
        return e;
    }

    void addVolume(const std::string& name, const std::string& rootUri) {
        std::lock_guard lock(mutex);
        volumes.push_back({name, rootUri});
    }
    std::vector<std::string> log() const {
        std::lock_guard lock(mutex);
        return logLines;
    }
    // Looks for the whole line, not a part of it. It locks through log(), so the caller must not
    // hold the mutex.
    bool logged(const std::string& line) const {
        const auto lines = log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Guards the lists, the credential, the answers and the other plain values that callbacks
    // touch; a test that changes one while shares work is running must take it. The atomics do
    // without.
    mutable std::mutex mutex;
    std::atomic<bool> serverFound{true};
    std::vector<platform::MountedVolume> volumes;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::vector<std::string> logLines;
    std::optional<kivo::Credential> credential;
    std::vector<MountCall> mounts;
    std::function<std::int32_t(const std::string& url)> mountAnswer;
    std::vector<platform::MountedVolume> unmounted;
    bool unmountSucceeds = true;
    std::vector<std::string> opened;
    std::shared_ptr<vessamont::OutsideClickHold::Count> holdCount = std::make_shared<vessamont::OutsideClickHold::Count>(0);
    std::atomic<int> maxHolds{0};
    platform::OperatingSystemVersion os{14, 0, 0};
    std::vector<std::string> spotlightCalls;
    bool spotlightSucceeds = true;
    std::shared_ptr<platform::NotificationCenter> center = platform::NotificationCenter::make();
};

// The argument of a recorded "function('...');" call as the page receives it.
inline std::string argumentOf(const std::string& call, const std::string& function) {
    // A call of another form yields a text that quotes it, so a failed comparison shows what came
    // instead.
    return bridgetest::singleQuotedArgument(call, function).value_or("<not a call of " + function + ": " + call + ">");
}
// The share list of a recorded setShares call; null when it is not one.
inline nlohmann::json sharesOf(const std::string& call) {
    // Parsing does not throw: malformed JSON yields a discarded value, which is distinct from the
    // null given for another call.
    const auto argument = bridgetest::singleQuotedArgument(call, "setShares");
    return argument ? nlohmann::json::parse(*argument, nullptr, false) : nlohmann::json();
}
// The first share of that name and type in a list.
inline nlohmann::json shareIn(const nlohmann::json& list, const std::string& name, const std::string& type = "smb") {
    // A null list has no elements, so the null from sharesOf simply leads to null here. Entries
    // lacking a name or type compare as empty strings.
    for (const auto& share : list) {
        if (share.value("name", "") == name && share.value("connectionType", "") == type) {
            return share;
        }
    }
    return nlohmann::json();
}

// Installs the fake system and one recording view in the shares, alerts and loader; puts the
// system's back afterwards.
class SharesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Shares, Alert and AppLoader are reached through shared objects that outlast a test, so
        // each test sets them up afresh. The environment goes first, so that whatever the later
        // calls set off already meets the fake.
        vessamont::Shares::setEnvironment(system.environment());
        vessamont::Shares::shared().setWebview(view);
        vessamont::Alert::shared().setWebview(view);
        vessamont::AppLoader::shared().setWebview(view);
        vessamont::Shares::shared().setAllShares(std::nullopt);
    }
    void TearDown() override {
        // Work still queued runs while the fake and the view are installed. The system environment
        // must be back before the fixture, and with it the fake, is destroyed.
        testsupport::runMainUntilIdle();
        vessamont::Shares::shared().setWebview(nullptr);
        vessamont::Alert::shared().setWebview(nullptr);
        vessamont::AppLoader::shared().setWebview(nullptr);
        vessamont::Shares::setEnvironment(vessamont::Shares::Environment::system());
    }
    // The calls the view received once `count` have come and the main queue is idle.
    std::vector<std::string> calls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        // On a timeout the calls received so far are returned, so the test's own comparison fails
        // and shows them. Running until idle afterwards lets surplus calls arrive and be noticed.
        testsupport::runMainUntil([&] { return view->count() >= count; }, timeout);
        testsupport::runMainUntilIdle();
        return view->scripts();
    }

    FakeSystem system;
    std::shared_ptr<bridgetest::ThreadCheckingWebView> view = std::make_shared<bridgetest::ThreadCheckingWebView>();
};

} // namespace sharestest
