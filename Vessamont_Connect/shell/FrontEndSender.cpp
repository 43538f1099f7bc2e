/*
 * Evaluates scripts in a web view that can be set or replaced from any thread, with a mutex
 * guarding the reference.
 */
#include "Vessamont_Connect/shell/FrontEndSender.h"

#include <utility>

namespace vessamont {

std::shared_ptr<platform::WebView> FrontEndSender::State::current() const {
    // Returns a copy, so the view stays alive for the caller after the lock is released.
    std::lock_guard lock(mutex);
    return webview;
}

FrontEndSender::FrontEndSender(std::shared_ptr<platform::DispatchQueue> mainQueue)
    : mainQueue_(std::move(mainQueue)) {}

std::shared_ptr<platform::WebView> FrontEndSender::webview() const {
    return state_->current();
}

void FrontEndSender::setWebview(std::shared_ptr<platform::WebView> webview) {
    std::lock_guard lock(state_->mutex);
    state_->webview = std::move(webview);
}

void FrontEndSender::send(std::string script) const {
    // The job keeps the state alive, so a sender that goes away first leaves no dangling job.
    mainQueue_->async([state = state_, script = std::move(script)] {
        // Looked up when the job runs, so a view set after send still gets the call.
        if (auto view = state->current()) {
            view->evaluateJavaScript(script);
        }
    });
}

void FrontEndSender::sendNow(const std::string& script) const {
    if (auto view = state_->current()) {
        view->evaluateJavaScript(script);
    }
}

} // namespace vessamont
