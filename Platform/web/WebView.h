#pragma once
// What the front-end senders need of the web view: evaluate a script, no result.
#include <string>

namespace platform {

class WebView {
public:
    virtual ~WebView() = default;
    // Must be called on the main thread; the result and any script error are ignored.
    virtual void evaluateJavaScript(const std::string& script) = 0;
};

} // namespace platform
