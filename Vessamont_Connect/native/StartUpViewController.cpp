/*
 * Shows one label while the application looks for the server, then leaves by the segue
 * "SegueToHome". There are two separate paths to that segue. The view's appearance sets the
 * looking text and goes on in the same call, while startAutomount does its work on a serial queue
 * and goes on when that work ends. The run touches the label and the segue only through blocks on
 * the main queue, and it shares the environment's engine and the one-time flag
 * startUpWithAutomount_ with the rest of the screen.
 */
#include "Vessamont_Connect/native/StartUpViewController.h"

#include "Platform/runtime/Dispatch.h"
#include "Vessamont_Connect/native/SetupStyle.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"

namespace vessamont {

std::shared_ptr<StartUpViewController> StartUpViewController::instantiate() {
    return MainStoryboard::storyboard().instantiateController<StartUpViewController>("StartUpViewController");
}

StartUpViewController::StartUpViewController() : StartUpViewController(SetupEnvironment::current()) {}

StartUpViewController::StartUpViewController(SetupEnvironment environment) : environment_(std::move(environment)) {}

Gtk::Widget& StartUpViewController::loadView() {
    VessaMontColors::installStyleSheet();
    view_.get_style_context()->add_class("home-content-view");
    view_.set_size_request(SetupStyle::kSceneWidth, SetupStyle::kSceneHeight);
    startUpText_.set_vexpand(true);
    startUpText_.set_line_wrap(true);
    SetupStyle::setTextColor(startUpText_, VessaMontColors::gray85());
    view_.pack_start(startUpText_, true, true, 0);
    view_.show_all();
    return view_;
}

void StartUpViewController::viewDidAppear() {
    startUpText_.set_text(kLookingText);
    performSegue("SegueToHome");
}

// Waits until the main thread has set the label, so the run's texts show in the order of its
// steps. It is meant for the run's own queue: a synchronous call to the main queue from the main
// thread would wait on itself.
void StartUpViewController::setTextOnMain(const char* text) {
    platform::DispatchQueue::main()->sync([this, text] { startUpText_.set_text(text); });
}

void StartUpViewController::startAutomount() {
    auto self = std::static_pointer_cast<StartUpViewController>(shared_from_this());
    auto queue = platform::DispatchQueue::makeSerial("com.vessamont.connect.startup.queue1");
    queue->async([self]() mutable {
        auto& engine = *self->environment_.engine;
        engine.setServerFound(engine.pingSever());
        if (engine.serverFound()) {
            self->setTextOnMain(kFoundText);
            if (self->environment_.getAllShares) {
                self->environment_.getAllShares();
            }
            // exchange reads and clears the flag in one step, so the pass over the shares happens
            // at most once per screen, even if startAutomount is called again. A run that finds no
            // server leaves the flag set for a later one.
            if (self->startUpWithAutomount_.exchange(false)) {
                self->setTextOnMain(kCheckingText);
                if (const auto shares = engine.allShares()) {
                    // The hold stays default-made when the environment offers no
                    // takeOutsideClickHold; release() is called after the loop in both cases.
                    OutsideClickHold hold;
                    if (self->environment_.takeOutsideClickHold) {
                        hold = self->environment_.takeOutsideClickHold();
                    }
                    for (const auto& share : *shares) {
                        // The pass mounts nothing: it names the shares it would mount.
                        if (share && share->isAutoMountEnabled() && !share->isMounted()) {
                            self->setTextOnMain(kAutomountingText);
                        }
                    }
                    hold.release();
                }
            }
        }
        // The segue and the screen's last reference both belong to the main thread.
        platform::DispatchQueue::main()->sync([&self] {
            self->performSegue("SegueToHome");
            // Moving self into a further main-queue block empties the worker's pointer, so the
            // worker cannot drop the last reference on its own thread. The outer block may take
            // self by reference because the worker waits for it.
            platform::DispatchQueue::main()->async([screen = std::move(self)] {});
        });
    });
}

} // namespace vessamont
