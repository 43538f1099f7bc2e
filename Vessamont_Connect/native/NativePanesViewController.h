#pragma once
// The native panes in the popover: tabs Shares, Resources and Options (each a scene placed by the
// tab segues of "NativePanes"), above a status line that shows the panes' status texts. Made anew
// each time the status item's menu shows it. Main thread only.
#include <memory>

#include <gtkmm/box.h>

#include "Platform/desktop/TabViewController.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Vessamont_Connect/controls/KivoView.h"
#include "Vessamont_Connect/native/StatusLine.h"

namespace vessamont {

class NativePanesViewController : public platform::TabViewController {
public:
    explicit NativePanesViewController(
        std::shared_ptr<platform::NotificationCenter> center = platform::NotificationCenter::defaultCenter());
    ~NativePanesViewController() override;

    // A new controller of the scene "NativePanes" of the storyboard "Main", with its tabs.
    static std::shared_ptr<NativePanesViewController> instantiate();

    StatusLine& statusLine() { return *statusLine_; }

protected:
    Gtk::Widget& loadView() override;
    void viewDidLoad() override;
    std::unique_ptr<Gtk::Notebook> makeTabView() override;

private:
    std::shared_ptr<platform::NotificationCenter> center_;
    std::unique_ptr<KivoView> view_;
    std::unique_ptr<StatusLine> statusLine_;
};

} // namespace vessamont
