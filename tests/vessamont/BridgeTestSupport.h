#pragma once
// Helpers of the bridge tests: a web view that records what it is asked to evaluate, a main-loop
// pump, and a reader of the single-quoted script argument of a recorded call.
#include <glib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/WebView.h"

namespace bridgetest {

class RecordingWebView : public platform::WebView {
public:
    void evaluateJavaScript(const std::string& script) override {
        std::lock_guard lock(mutex_);
        scripts_.push_back(script);
        onMainThread_.push_back(platform::DispatchQueue::isMainThread());
    }
    std::vector<std::string> scripts() const {
        std::lock_guard lock(mutex_);
        return scripts_;
    }
    bool allOnMainThread() const {
        std::lock_guard lock(mutex_);
        for (bool b : onMainThread_) {
            if (!b) {
                return false;
            }
        }
        return true;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        scripts_.clear();
        onMainThread_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
    std::vector<bool> onMainThread_;
};

// Runs the main context until `done` holds or the time is up; then runs what is still pending.
inline bool runMainLoopUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return true;
}

inline void drainMainLoop(std::chrono::milliseconds settle = std::chrono::milliseconds(50)) {
    runMainLoopUntil([] { return false; }, settle);
}

// The value of the single-quoted script string in "name('...');", decoded as a script engine
// would; none when the call has another form.
inline std::optional<std::string> singleQuotedArgument(const std::string& call, const std::string& function) {
    const std::string head = function + "('";
    const std::string tail = "');";
    if (call.rfind(head, 0) != 0 || call.size() < head.size() + tail.size() ||
        call.compare(call.size() - tail.size(), tail.size(), tail) != 0) {
        return std::nullopt;
    }
    const std::string body = call.substr(head.size(), call.size() - head.size() - tail.size());
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '\'' || c == '\n' || c == '\r') {
            return std::nullopt; // would end or break the script string
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= body.size()) {
            return std::nullopt;
        }
        switch (body[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'u': {
            if (i + 4 >= body.size()) {
                return std::nullopt;
            }
            const unsigned long cp = std::stoul(body.substr(i + 1, 4), nullptr, 16);
            i += 4;
            // Only the two separators are written this way; both are three UTF-8 bytes.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            break;
        }
        default: out += body[i]; break; // \\ \' \"
        }
    }
    return out;
}

} // namespace bridgetest
