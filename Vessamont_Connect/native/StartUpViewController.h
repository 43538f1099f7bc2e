#pragma once
// The legacy start screen: shows "Looking for your Vessamont" and moves on to the home view at once
// ("SegueToHome"). startAutomount is a start-up run of its own (ping, list the shares, one pass
// over the automount shares, then "SegueToHome"); nothing in the application calls it, and the
// screen's appearance does not start it.
#include <atomic>
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Platform/desktop/ViewController.h"
#include "Vessamont_Connect/native/SetupEnvironment.h"

namespace vessamont {

class StartUpViewController : public platform::ViewController {
public:
    static constexpr const char* kLookingText = "Looking for your Vessamont";
    static constexpr const char* kFoundText = "Vessamont found loading shares";
    static constexpr const char* kCheckingText = "Checking for automount shares";
    static constexpr const char* kAutomountingText = "Automounting shares";

    static std::shared_ptr<StartUpViewController> instantiate();

    StartUpViewController();
    explicit StartUpViewController(SetupEnvironment environment);

    Gtk::Label* startUpText() { return isViewLoaded() ? &startUpText_ : nullptr; }
    bool startUpWithAutomount() const { return startUpWithAutomount_.load(); }

    void viewDidAppear() override;
    // Starts the run on a serial queue of its own and returns at once; any thread. The run keeps
    // the screen alive until its last step on the main queue.
    void startAutomount();

protected:
    Gtk::Widget& loadView() override;

private:
    void setTextOnMain(const char* text);

    SetupEnvironment environment_;
    std::atomic<bool> startUpWithAutomount_{true};
    Gtk::Box view_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label startUpText_;
};

} // namespace vessamont
