#pragma once
// A controller of one view: the view is made on first use, the embed segues of its scene place
// their children in it, and viewDidLoad runs once right after. The popover and the windows tell
// their content controller when its view has appeared; an embedded or presented child hears it when
// its view is shown on the screen. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "Platform/desktop/SceneController.h"

namespace Gtk {
class Container;
class Widget;
class Window;
} // namespace Gtk

namespace platform {

class StoryboardSegue;

class ViewController : public SceneController {
public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Loads the view when it is not loaded yet.
    Gtk::Widget& view();
    bool isViewLoaded() const { return view_ != nullptr; }

    virtual void viewDidAppear() {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    // Performs the segue of this controller's scene with the identifier: makes its destination,
    // lets this controller prepare it, then performs it. A segue that the scene does not have is a
    // defect that stops the process. The sender is handed to prepare as it is.
    void performSegue(const std::string& identifier, const void* sender = nullptr);
    // Called before a segue from this controller is performed (embed segues included).
    virtual void prepare(StoryboardSegue& segue, const void* sender) {
        (void)segue;
        (void)sender;
    }

    // Children placed by embed (and tab) segues, in order.
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    void addChild(std::shared_ptr<ViewController> child);

    // Shows the controller's view in a modal sheet above this controller's window; it stays modal
    // until it is dismissed.
    void presentAsSheet(std::shared_ptr<ViewController> controller);
    // Takes down a sheet that this controller presented.
    void dismiss(ViewController& presented);
    // A presented controller takes itself down.
    void dismiss();
    ViewController* presentingViewController() const { return presenting_; }
    // The sheet window that shows this controller, while it is presented.
    Gtk::Window* sheetWindow() const;

protected:
    // Makes the view; the controller keeps it alive for as long as it lives.
    virtual Gtk::Widget& loadView() = 0;
    virtual void viewDidLoad() {}
    // Where the embed segue with this identifier places its child: by default the view itself,
    // when it is a container.
    virtual Gtk::Container* containerForEmbedSegue(const std::string& identifier);
    // Lets the child hear viewDidAppear whenever its view is mapped.
    static void callViewDidAppearWhenShown(const std::shared_ptr<ViewController>& child);

private:
    friend class StoryboardSegue;
    struct Presentation;

    Gtk::Widget* view_ = nullptr;
    std::string title_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::vector<std::unique_ptr<Presentation>> presented_;
    ViewController* presenting_ = nullptr;
};

} // namespace platform
