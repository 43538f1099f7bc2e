#pragma once
// The options menu: its entries put another native screen into the popover in place of what it
// shows (the advanced settings pane, the set-up screens). Main thread only.
#include <functional>
#include <memory>

#include <gtkmm/box.h>

#include "Platform/desktop/ContentWindow.h"
#include "Platform/desktop/ViewController.h"
#include "Vessamont_Connect/controls/KivoButton.h"
#include "Vessamont_Connect/controls/KivoView.h"

namespace vessamont {

class OptionsMenuViewController : public platform::ViewController {
public:
    // The window whose content the entries replace: the application's popover.
    using PopOver = std::function<platform::ContentWindow*()>;

    explicit OptionsMenuViewController(PopOver popOver = applicationPopOver());
    ~OptionsMenuViewController() override;

    static PopOver applicationPopOver();
    // A new controller of the scene "OptionsMenuViewController".
    static std::shared_ptr<OptionsMenuViewController> instantiate();

    void onAdvancedSettingsClicked();
    void onUserIdSetupClicked();
    void onIpAddressSetupClicked();
    void onDhcpSetupClicked();
    void smbPerformanceEnhancement();

private:
    KivoView view_; // before the buttons it holds

public:
    // Outlets; the advanced settings entry is the scene's own.
    KivoButton advancedSettings{"Advanced Settings"};
    KivoButton noSwitchSetup{"Set Up by User Number"};
    KivoButton switchSetup{"Set Up by IP Address"};
    KivoButton dhcpSetup{"Set Up with DHCP"};

protected:
    Gtk::Widget& loadView() override;
    void viewDidLoad() override;

private:
    // Puts the controller in the window, keeping the old content until the current event is over.
    static void replaceContent(platform::ContentWindow& window, std::shared_ptr<platform::ViewController> controller);
    void show(std::shared_ptr<platform::ViewController> controller);
    // Puts new panes, on their Options tab, into the popover: the way back from a screen shown here.
    std::function<void()> backToPanes();
    template <class Step>
    void showStep(std::shared_ptr<Step> step);

    PopOver popOver_;
};

} // namespace vessamont
