#pragma once
// A controller of one view: the view is made on first use, and viewDidLoad runs once right after.
// The popover shows its content controller's view and tells it when it has appeared.
namespace Gtk {
class Widget;
}

namespace platform {

class ViewController {
public:
    virtual ~ViewController() = default;

    // Loads the view when it is not loaded yet. Main thread.
    Gtk::Widget& view() {
        if (view_ == nullptr) {
            view_ = &loadView();
            viewDidLoad();
        }
        return *view_;
    }
    bool isViewLoaded() const { return view_ != nullptr; }

    virtual void viewDidAppear() {}

protected:
    // Makes the view; the controller keeps it alive for as long as it lives.
    virtual Gtk::Widget& loadView() = 0;
    virtual void viewDidLoad() {}

private:
    Gtk::Widget* view_ = nullptr;
};

} // namespace platform
