#pragma once
// The front end's loading overlay: up with a code or with a title and message, down at any time.
// Any thread; the call is evaluated later on the main queue.
#include <memory>
#include <string>

#include "Vessamont_Connect/shell/FrontEndSender.h"

namespace vessamont {

class AppLoader {
public:
    static AppLoader& shared();
    explicit AppLoader(std::shared_ptr<platform::DispatchQueue> mainQueue = platform::DispatchQueue::main());

    std::shared_ptr<platform::WebView> webview() const { return sender_.webview(); }
    void setWebview(std::shared_ptr<platform::WebView> webview) { sender_.setWebview(std::move(webview)); }

    void showAppLoader(const std::string& code);                              // {"code":...}
    void showAppLoader(const std::string& title, const std::string& message); // {"title","message"}
    void hideAppLoader();                                                     // hideAppLoader('');

private:
    FrontEndSender sender_;
};

} // namespace vessamont
