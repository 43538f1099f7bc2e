#pragma once
// Helpers of the bridge tests: a recording web view that also notes whether each call came on the
// main thread, and a reader of the single-quoted script argument of a recorded call.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/runtime/Dispatch.h"
#include "support/RecordingWebView.h"

namespace bridgetest {

class ThreadCheckingWebView : public testsupport::RecordingWebView {
public:
    void evaluateJavaScript(const std::string& script) override {
        {
            std::lock_guard lock(mutex_);
            allOnMain_ = allOnMain_ && platform::DispatchQueue::isMainThread();
        }
        RecordingWebView::evaluateJavaScript(script);
    }
    bool allOnMainThread() const {
        std::lock_guard lock(mutex_);
        return allOnMain_;
    }

private:
    mutable std::mutex mutex_;
    bool allOnMain_ = true;
};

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
