#pragma once
// Notices and error texts for the front end: showNotification with {"message"} or {"code"},
// showError with a plain text. Any thread; the call is evaluated later on the main queue.
#include <memory>
#include <string>

#include "Vessamont_Connect/shell/FrontEndSender.h"

namespace vessamont {

class Alert {
public:
    static Alert& shared();
    explicit Alert(std::shared_ptr<platform::DispatchQueue> mainQueue = platform::DispatchQueue::main());

    std::shared_ptr<platform::WebView> webview() const { return sender_.webview(); }
    void setWebview(std::shared_ptr<platform::WebView> webview) { sender_.setWebview(std::move(webview)); }

    void showNotification(const std::string& message);   // showNotification('{"message":...}');
    void showNotificationCode(const std::string& code);  // showNotification('{"code":...}');
    void showError(const std::string& message);          // showError('...');

private:
    FrontEndSender sender_;
};

} // namespace vessamont
