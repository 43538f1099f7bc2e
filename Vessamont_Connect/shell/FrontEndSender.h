#pragma once
// The web-view reference that every front-end sender holds, and the one way such a sender evaluates
// a call: on the main queue, in the web view held at that moment; dropped while none is held.
#include <memory>
#include <mutex>
#include <string>

#include "Platform/runtime/Dispatch.h"
#include "Platform/web/WebView.h"

namespace vessamont {

class FrontEndSender {
public:
    explicit FrontEndSender(std::shared_ptr<platform::DispatchQueue> mainQueue = platform::DispatchQueue::main());

    std::shared_ptr<platform::WebView> webview() const;
    void setWebview(std::shared_ptr<platform::WebView> webview);

    // Any thread; returns at once. Calls sent one after the other from one thread are evaluated
    // in that order.
    void send(std::string script) const;
    // Main thread only: evaluates at once.
    void sendNow(const std::string& script) const;

private:
    struct State {
        mutable std::mutex mutex;
        std::shared_ptr<platform::WebView> webview;
        std::shared_ptr<platform::WebView> current() const;
    };
    std::shared_ptr<platform::DispatchQueue> mainQueue_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace vessamont
