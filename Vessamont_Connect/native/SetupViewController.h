#pragma once
// The wizard's frame: a back button and a quit button above the screen it shows (the mode choice,
// the tabs of the guided set-up or one step alone), and a status line at the bottom into which any
// set-up step writes through kNotificationUpdateSetupVcStatusLabel. Main thread, except the status
// handler, which may run on any thread and only queues work on the main queue.
#include <functional>
#include <memory>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "Platform/desktop/ViewController.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Vessamont_Connect/controls/KivoButtonNoBorder.h"
#include "Vessamont_Connect/native/SetupEnvironment.h"

namespace vessamont {

// A set-up step posts a status text under this name with {kUserInfoSetupVcStatusLabel: text}.
inline const std::string kNotificationUpdateSetupVcStatusLabel = "kNotificationUpdateSetupVcStatusLabel";
inline const std::string kUserInfoSetupVcStatusLabel = "kUserInfoSetupVcStatusLabel";

class SetupViewController : public platform::ViewController {
public:
    SetupViewController();
    explicit SetupViewController(SetupEnvironment environment);
    ~SetupViewController() override;

    Gtk::Button* quitButton() { return isViewLoaded() ? &quitButton_ : nullptr; }
    Gtk::Label* statusLabel() { return isViewLoaded() ? &statusLabel_ : nullptr; }
    Gtk::Button* backButton() { return isViewLoaded() ? &backButton_ : nullptr; }

    // The quit button's action: the application terminates.
    void onQuitClicked();
    // Back: from a step or the tabs to the mode choice; from the mode choice to the home view; with a
    // back action set (a step opened from the panes' Options), that action instead.
    void onBackClicked();
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }
    void updateStatusLabelWithNotification(const platform::Notification& notification);

    // Shows the controller in the frame in place of what it showed; the frame keeps it.
    void embed(std::shared_ptr<platform::ViewController> controller);
    // Shows a view whose controller owns this frame (a step made alone with its frame).
    void embedOwnersView(Gtk::Widget& view);
    const std::shared_ptr<platform::ViewController>& embeddedController() const { return embedded_; }

    // The frame whose view holds the widget; null when there is none.
    static SetupViewController* of(Gtk::Widget& widget);

    // Puts a new frame with the mode choice into the popover and shows it: what the status item's
    // "Set Up Connection…" does, once the engine's service list has been refreshed. Main thread.
    static void presentInPopover(const std::function<void()>& showPopover);

protected:
    Gtk::Widget& loadView() override;
    void viewDidLoad() override;

private:
    void placeContent(Gtk::Widget& content);

    SetupEnvironment environment_;
    std::function<void()> backAction_;
    Gtk::Box view_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box bar_{Gtk::ORIENTATION_HORIZONTAL};
    KivoButtonNoBorder backButton_{"Back"};
    KivoButtonNoBorder quitButton_{"Quit"};
    Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label statusLabel_;
    Gtk::Widget* shown_ = nullptr;
    bool hostsOwner_ = false; // shows the view of the step that owns it
    std::shared_ptr<platform::ViewController> embedded_;
    platform::Observation statusObservation_;
};

} // namespace vessamont
