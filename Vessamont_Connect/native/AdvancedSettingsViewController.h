#pragma once
// The advanced settings pane: overrides of the server address, server id and netmask that the
// next configuration uses, launch at login, the SMB performance line of nsmb.conf, and the
// application's version. Outcomes are status texts, shown on the pane's own status line. Made from
// the scene "AdvancedSettingsViewController" of the storyboard "Main"; main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/frame.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/radiobutton.h>

#include "KivoClientKit/IPAddress.h"
#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/SMBPerformanceController.h"
#include "Platform/desktop/ViewController.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/controls/KivoBox.h"
#include "Vessamont_Connect/controls/KivoButton.h"
#include "Vessamont_Connect/controls/KivoButtonNoBorder.h"
#include "Vessamont_Connect/controls/KivoTextField.h"
#include "Vessamont_Connect/controls/KivoView.h"
#include "Vessamont_Connect/controls/NumericOnlyFormatter.h"
#include "Vessamont_Connect/native/StatusLine.h"

namespace vessamont {

class AdvancedSettingsViewController : public platform::ViewController {
public:
    struct Environment {
        std::shared_ptr<platform::UserDefaults> userDefaults;
        std::shared_ptr<platform::NotificationCenter> notificationCenter;
        std::shared_ptr<kivo::KivoServerCommunication> server;
        std::function<std::unique_ptr<kivo::SMBPerformanceController>()> makeSmbPerformanceController;
        // The main bundle's info values ("CFBundleShortVersionString", "CFBundleVersion").
        std::function<std::optional<std::string>(const std::string& key)> infoValue;
        // The launcher's bundle identifier, and the login-item switch for it.
        std::string loginHelperBundleIdentifier;
        std::function<bool(const std::string& bundleIdentifier, bool enabled)> setLoginItemEnabled;
        std::function<void(const std::string& line)> log;
        // The standard defaults, the default centre, the shared engine, the main bundle, the
        // platform's login items and the debug log.
        static Environment system();
    };

    explicit AdvancedSettingsViewController(Environment environment = Environment::system());
    ~AdvancedSettingsViewController() override;

    // A new pane from the storyboard "Main".
    static std::shared_ptr<AdvancedSettingsViewController> instantiate();

    void styleSmbButton();
    void onSmbPerformanceEnhancerClicked();
    void onResetAdvancedSettingsCicked();
    void onApplyClicked();
    void onLaunchAtStartUpClicked(Gtk::CheckButton& sender);
    void onServerIdServerIDPressed(Gtk::RadioButton& sender);
    bool applyServerOverrides();

    struct ServerOverrides {
        std::int64_t serverId = 0;
        std::shared_ptr<kivo::IPAddress> serverIpAddress;
        std::string netmask;
    };
    // The overrides that the three field texts stand for, or the status text of the first check
    // that fails (id, address, netmask, then the id's range).
    static std::variant<ServerOverrides, std::string> checkServerOverrides(const std::string& serverId,
                                                                           const std::string& serverIpAddress,
                                                                           const std::string& netmask);
    void viewDidAppear() override;

private:
    // Containers come first, so that they go after the controls they hold.
    KivoView view_;
    Gtk::Grid serverGrid_;
    Gtk::Box smbRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Box buttonRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Box versionRow_{Gtk::ORIENTATION_HORIZONTAL, 8};

public:
    // Outlets.
    KivoTextField serverIpAddressOverrideTextField;
    KivoTextField netmaskOverrideTextField;
    KivoTextField serverIdOverrideTextField;
    KivoButton resetButton{"Reset"};
    KivoButton applyButton{"Apply"};
    Gtk::CheckButton launchAtStartUp{"Launch at login"};
    Gtk::Frame serverSettingsBox{"Server Settings"};
    KivoBox smbBox;
    KivoButton smbPerformanceEhancer;
    Gtk::Label versionLabel;
    Gtk::RadioButton serverIPAButton{"Server IP Address"};
    Gtk::RadioButton serverIDButton{"Server ID"};
    StatusLine& statusLine() { return *statusLine_; }
    // Back to where the settings were opened from (the panes' Options); hidden until an action is set.
    KivoButtonNoBorder backButton{"Back"};
    void setBackAction(std::function<void()> action);

    const std::string& loginHelperBundleIdentifier() const { return environment_.loginHelperBundleIdentifier; }
    bool loginEnabled() const { return loginEnabled_; }

protected:
    Gtk::Widget& loadView() override;
    void viewDidLoad() override;

private:
    std::function<void()> backAction_;
    void postStatus(const std::string& text);

    const Environment environment_;
    const bool loginEnabled_ = false;
    NumericOnlyFormatter serverIdFormatter_;
    std::unique_ptr<StatusLine> statusLine_;
    Gtk::Label netmaskLabel_{"Netmask"};
    Gtk::Label smbLabel_{"SMB performance enhancements"};
    Gtk::Label versionTitle_{"Version"};
    bool quietToggle_ = false; // the box is set by the pane, not clicked
};

} // namespace vessamont
