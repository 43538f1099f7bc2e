#pragma once
// A web view that records every evaluated script, in order; safe to use from several threads.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>

#include "Platform/web/WebView.h"

namespace testsupport {

class RecordingWebView : public platform::WebView {
public:
    void evaluateJavaScript(const std::string& script) override;

    std::vector<std::string> scripts() const; // a copy of everything evaluated so far
    std::size_t count() const;
    void clear();
    // Waits until at least `n` scripts were evaluated; false on timeout.
    bool waitForCount(std::size_t n, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> scripts_;
};

} // namespace testsupport
