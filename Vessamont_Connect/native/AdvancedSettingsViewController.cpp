/*
 * Builds and runs the advanced settings screen: server overrides, launch at login, the SMB
 * performance switch and the version line. loadView assembles the widgets and connects their
 * signals, viewDidLoad styles them and shows the login and SMB states, and viewDidAppear fills the
 * override fields from the user defaults. Apply and Reset both go through applyServerOverrides,
 * which checks the three fields and then writes them to the engine and the defaults together.
 * Results are posted as notifications through postStatus. The quietToggle_ flag separates changes
 * made by the code to the login box from clicks by the user.
 */
#include "Vessamont_Connect/native/AdvancedSettingsViewController.h"

#include "KivoClientKit/IPAddress.h"
#include "KivoClientKit/Logger.h"
#include "Platform/desktop/LoginItems.h"
#include "Platform/runtime/Bundle.h"
#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/controls/WidgetStyle.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"
#include "Vessamont_Connect/shell/Notifications.h"

namespace vessamont {
namespace {

// The spelling is part of the stored data: StoredServerRecord::settingsKeys lists the same text,
// and changing it here alone would lose the saved state and the key's protection.
constexpr const char* kLauchAtStartUp = "lauchAtStartUp";

// The stored state value read as a Boolean: a Boolean, or a number other than 0.
bool storedBoolean(const platform::UserDefaults& defaults, const std::string& key) {
    // onLaunchAtStartUpClicked stores 1 or 0, which read back as true and false. A missing value,
    // or one of another type such as the text "1", reads as false.
    const auto value = defaults.object(key);
    if (!value) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() != 0;
    }
    return false;
}

void styleTitle(Gtk::Button& button, TitleAlignment alignment) {
    setAttributedTitle(button, VessaMontColors::gray85(), alignment);
    setBackgroundStyleEmphasized(button);
}

} // namespace

AdvancedSettingsViewController::Environment AdvancedSettingsViewController::Environment::system() {
    Environment environment;
    environment.userDefaults = platform::UserDefaults::standard();
    environment.notificationCenter = platform::NotificationCenter::defaultCenter();
    // The engine lives as long as the process.
    environment.server = std::shared_ptr<kivo::KivoServerCommunication>(&kivo::KivoServerCommunication::shared(),
                                                                        [](kivo::KivoServerCommunication*) {});
    // Makes a new controller for each use, so the screen keeps no SMB state of its own.
    environment.makeSmbPerformanceController = [] { return std::make_unique<kivo::SMBPerformanceController>(); };
    environment.infoValue = [](const std::string& key) { return platform::Bundle::main().infoValue(key); };
    environment.loginHelperBundleIdentifier = platform::Bundle::main().launcherBundleIdentifier();
    environment.setLoginItemEnabled = [](const std::string& identifier, bool enabled) {
        return platform::LoginItems::setEnabled(identifier, enabled);
    };
    environment.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    return environment;
}

AdvancedSettingsViewController::AdvancedSettingsViewController(Environment environment)
    : environment_(std::move(environment)) {
    VessaMontColors::installStyleSheet();
}

AdvancedSettingsViewController::~AdvancedSettingsViewController() = default;

std::shared_ptr<AdvancedSettingsViewController> AdvancedSettingsViewController::instantiate() {
    return MainStoryboard::storyboard().instantiateController<AdvancedSettingsViewController>(
        "AdvancedSettingsViewController");
}

Gtk::Widget& AdvancedSettingsViewController::loadView() {
    // Uses the same notification centre that postStatus posts to, and must exist before it is
    // packed into view_ below.
    statusLine_ = std::make_unique<StatusLine>(environment_.notificationCenter);

    serverIDButton.join_group(serverIPAButton);
    // These names are identifiers, not captions: onServerIdServerIDPressed compares them to decide
    // which field to enable, so both places must change together.
    serverIPAButton.set_name("serverIp");
    serverIDButton.set_name("serverId");

    serverGrid_.set_row_spacing(6);
    serverGrid_.set_column_spacing(10);
    serverGrid_.set_border_width(10);
    serverGrid_.set_margin_top(6);
    serverIpAddressOverrideTextField.set_hexpand(true);
    serverGrid_.attach(serverIPAButton, 0, 0);
    serverGrid_.attach(serverIpAddressOverrideTextField, 1, 0);
    serverGrid_.attach(serverIDButton, 0, 1);
    serverGrid_.attach(serverIdOverrideTextField, 1, 1);
    netmaskLabel_.set_xalign(0.0);
    netmaskLabel_.set_margin_start(26);
    setTextColor(netmaskLabel_, VessaMontColors::gray85());
    serverGrid_.attach(netmaskLabel_, 0, 2);
    serverGrid_.attach(netmaskOverrideTextField, 1, 2);
    buttonRow_.set_halign(Gtk::ALIGN_END);
    resetButton.set_size_request(90, -1);
    applyButton.set_size_request(90, -1);
    buttonRow_.pack_start(resetButton, Gtk::PACK_SHRINK);
    buttonRow_.pack_start(applyButton, Gtk::PACK_SHRINK);
    serverGrid_.attach(buttonRow_, 0, 3, 2, 1);
    serverSettingsBox.add(serverGrid_);

    smbBox.set_label("SMB Performance");
    smbRow_.set_border_width(10);
    smbRow_.set_margin_top(10);
    smbLabel_.set_xalign(0.0);
    smbLabel_.set_hexpand(true);
    setTextColor(smbLabel_, VessaMontColors::gray85());
    smbPerformanceEhancer.set_size_request(90, -1);
    smbRow_.pack_start(smbLabel_, Gtk::PACK_EXPAND_WIDGET);
    smbRow_.pack_start(smbPerformanceEhancer, Gtk::PACK_SHRINK);
    smbBox.add(smbRow_);

    versionTitle_.set_xalign(0.0);
    setTextColor(versionTitle_, VessaMontColors::gray85());
    versionLabel.set_xalign(0.0);
    setTextColor(versionLabel, VessaMontColors::gray85());
    versionRow_.pack_start(versionTitle_, Gtk::PACK_SHRINK);
    versionRow_.pack_start(versionLabel, Gtk::PACK_EXPAND_WIDGET);

    view_.set_orientation(Gtk::ORIENTATION_VERTICAL);
    view_.set_spacing(12);
    view_.set_size_request(420, -1);
    backButton.set_halign(Gtk::ALIGN_START);
    // Keeps the show_all below from revealing the button; its visibility is decided in
    // setBackAction.
    backButton.set_no_show_all(true);
    view_.pack_start(backButton, Gtk::PACK_SHRINK);
    view_.pack_start(serverSettingsBox, Gtk::PACK_SHRINK);
    view_.pack_start(launchAtStartUp, Gtk::PACK_SHRINK);
    view_.pack_start(smbBox, Gtk::PACK_SHRINK);
    view_.pack_start(versionRow_, Gtk::PACK_SHRINK);
    view_.pack_end(*statusLine_, Gtk::PACK_SHRINK);

    // Switching the group emits toggled twice, once for the button going off and once for the one
    // going on. The test lets just the newly active button act.
    serverIPAButton.signal_toggled().connect([this] {
        if (serverIPAButton.get_active()) {
            onServerIdServerIDPressed(serverIPAButton);
        }
    });
    serverIDButton.signal_toggled().connect([this] {
        if (serverIDButton.get_active()) {
            onServerIdServerIDPressed(serverIDButton);
        }
    });
    resetButton.signal_clicked().connect([this] { onResetAdvancedSettingsCicked(); });
    applyButton.signal_clicked().connect([this] { onApplyClicked(); });
    smbPerformanceEhancer.signal_clicked().connect([this] { onSmbPerformanceEnhancerClicked(); });
    backButton.signal_clicked().connect([this] {
        if (backAction_) {
            // The call runs on a copy, because replacing backAction_ or destroying this object
            // meanwhile would destroy the function being executed.
            auto action = backAction_; // it may replace this screen
            action();
        }
    });
    launchAtStartUp.signal_toggled().connect([this] {
        // GTK emits toggled for set_active as well as for clicks, so code that changes the box
        // raises quietToggle_ around the call.
        if (!quietToggle_) {
            onLaunchAtStartUpClicked(launchAtStartUp);
        }
    });
    // Margins on the children, not a border: the view's fill covers its whole allocation.
    for (Gtk::Widget* child : view_.get_children()) {
        child->set_margin_start(14);
        child->set_margin_end(14);
    }
    if (auto children = view_.get_children(); !children.empty()) {
        children.front()->set_margin_top(14);
        children.back()->set_margin_bottom(14);
    }
    view_.show_all();
    return view_;
}

void AdvancedSettingsViewController::setBackAction(std::function<void()> action) {
    backAction_ = std::move(action);
    view();
    // An empty action hides the button, and any other shows it.
    backButton.set_visible(static_cast<bool>(backAction_));
}

void AdvancedSettingsViewController::viewDidLoad() {
    backButton.addHoverArea();
    setAttributedTitle(backButton, VessaMontColors::gray85(), TitleAlignment::centred);
    // Hover areas of the three push buttons (the buttons add none themselves).
    applyButton.addHoverArea();
    resetButton.addHoverArea();
    smbPerformanceEhancer.addHoverArea();

    styleTitle(launchAtStartUp, TitleAlignment::left);

    setBackgroundColor(serverIdOverrideTextField, VessaMontColors::gray22());
    setBackgroundColor(netmaskOverrideTextField, VessaMontColors::gray22());
    setBackgroundColor(serverIpAddressOverrideTextField, VessaMontColors::gray22());

    quietToggle_ = true; // the stored state is shown, not a click
    // With a stored 1 the box goes from off to on and emits toggled. Unguarded, merely opening the
    // screen would set the login item again and rewrite the stored value.
    launchAtStartUp.set_active(storedBoolean(*environment_.userDefaults, kLauchAtStartUp));
    quietToggle_ = false;

    const bool smbOn = environment_.makeSmbPerformanceController()->smbPerformanceEhancementEnabledStatus();
    // The caption names what a click will do, not the present state: an active enhancement shows
    // "Disable".
    smbPerformanceEhancer.set_label(smbOn ? "Disable" : "Enable");
    styleSmbButton();

    serverIdFormatter_.attach(serverIdOverrideTextField);

    const std::string shortVersion = environment_.infoValue("CFBundleShortVersionString").value_or("");
    const std::string build = environment_.infoValue("CFBundleVersion").value_or("");
    // A version of "2.1" with build "40" gives "2.1 (40)"; a missing entry leaves its part empty.
    versionLabel.set_text(shortVersion + " (" + build + ")");

    serverIPAButton.set_active(true);
    // Set directly because set_active emits toggled just on a change: if the address button is
    // active already, the handler that would disable this field does not run.
    serverIdOverrideTextField.set_sensitive(false);

    styleTitle(serverIPAButton, TitleAlignment::left);
    styleTitle(serverIDButton, TitleAlignment::left);
    styleTitle(resetButton, TitleAlignment::centred);
    styleTitle(applyButton, TitleAlignment::centred);

    smbPerformanceEhancer.set_tooltip_text("Enable or disable SMB performance enhancements for this client machine");
    resetButton.set_tooltip_text("Reset advanced settings to the defaults");
    applyButton.set_tooltip_text("Apply any changes you have made to the advanced settings");
    launchAtStartUp.set_tooltip_text(
        "When enabled Vessamont will launch automattically when your login to or restart your Mac");
    netmaskOverrideTextField.set_tooltip_text("Set the nextmask setting to match the server's custom setting");
    serverIpAddressOverrideTextField.set_tooltip_text("Set the ip address used to communicate to the server");
    serverIdOverrideTextField.set_tooltip_text("Set the id number used to communicate to the server");

    // The cast gives null when the frame has no title widget or one that is not a label, and the
    // colour is then skipped.
    if (auto* title = dynamic_cast<Gtk::Label*>(serverSettingsBox.get_label_widget())) {
        setTextColor(*title, VessaMontColors::gray85());
    }
    if (auto* title = dynamic_cast<Gtk::Label*>(smbBox.get_label_widget())) {
        setTextColor(*title, VessaMontColors::gray85());
    }
}

// Run after the caption is set, both on loading and after a click, so that the new text gets the
// title's colour and alignment.
void AdvancedSettingsViewController::styleSmbButton() {
    setAttributedTitle(smbPerformanceEhancer, VessaMontColors::gray85(), TitleAlignment::centred);
    setBackgroundStyleEmphasized(smbPerformanceEhancer);
}

void AdvancedSettingsViewController::viewDidAppear() {
    // Runs on each appearance, so stored values replace edits that were typed but not applied.
    // Where no netmask or address is stored, that field keeps the text it has.
    const auto& defaults = *environment_.userDefaults;
    serverIdOverrideTextField.set_text(std::to_string(defaults.integer(environment_.server->kDefaultsServerId)));
    if (auto netmask = defaults.string(environment_.server->kDefaultsNetMaskOverride)) {
        netmaskOverrideTextField.set_text(*netmask);
    }
    if (auto address = defaults.string(environment_.server->kDefaultsServerIpAddress)) {
        serverIpAddressOverrideTextField.set_text(*address);
    }
    // Clears a message left from an earlier visit.
    postStatus("");
}

void AdvancedSettingsViewController::onSmbPerformanceEnhancerClicked() {
    auto controller = environment_.makeSmbPerformanceController();
    // The click acts on the state the controller reports now, not on the caption. The caption
    // changes only after the operation succeeds, so after a failure it still offers the same
    // action.
    if (controller->smbPerformanceEhancementEnabledStatus()) {
        if (controller->deleteSmbPerformanceSettings()) {
            smbPerformanceEhancer.set_label("Enable");
        } else {
            environment_.log("SMB Performance deleting performance enhancement failed");
        }
    } else if (controller->enableOrAppendSmbPerformanceEhancement()) {
        smbPerformanceEhancer.set_label("Disable");
    }
    styleSmbButton();
}

// Changes which field can be edited and nothing else. applyServerOverrides reads both fields
// whichever button is active, so the text in the disabled one must be valid too and is applied as
// well.
void AdvancedSettingsViewController::onServerIdServerIDPressed(Gtk::RadioButton& sender) {
    const std::string identifier = sender.get_name();
    if (identifier == "serverId") {
        serverIpAddressOverrideTextField.set_sensitive(false);
        serverIdOverrideTextField.set_sensitive(true);
    } else if (identifier == "serverIp") {
        serverIdOverrideTextField.set_sensitive(false);
        serverIpAddressOverrideTextField.set_sensitive(true);
    }
}

std::variant<AdvancedSettingsViewController::ServerOverrides, std::string>
AdvancedSettingsViewController::checkServerOverrides(const std::string& serverId, const std::string& serverIpAddress,
                                                     const std::string& netmask) {
    // Returns the overrides, or the message for the first failure, without touching the engine or
    // the defaults. The id is parsed first but its range is tested last: "300" with a bad address
    // reports the address, and "300" with a good address and netmask reports the id.
    const auto number = NumericOnlyFormatter::number(serverId);
    if (!number) {
        return std::string("Server Id is invalid");
    }
    auto address = kivo::IPAddress::make(serverIpAddress);
    if (!address) {
        return std::string("Server Ip Address is invalid");
    }
    // The same rule as the front end's overrides: contiguous one-bits.
    if (!kivo::IPAddress::validNetmask(netmask)) {
        return std::string("Netmask is invalid");
    }
    // The id is the last octet of the server's address.
    if (*number < 0 || *number > 255) {
        return std::string("Server Id is invalid");
    }
    return ServerOverrides{*number, std::move(address), netmask};
}

bool AdvancedSettingsViewController::applyServerOverrides() {
    // Everything is checked before the first write, so a refused entry leaves both the engine and
    // the stored settings as they were. The reason is posted here; callers post just their success
    // message.
    auto checked = checkServerOverrides(serverIdOverrideTextField.get_text().raw(),
                                        serverIpAddressOverrideTextField.get_text().raw(),
                                        netmaskOverrideTextField.get_text().raw());
    if (const auto* failure = std::get_if<std::string>(&checked)) {
        postStatus(*failure);
        return false;
    }
    const auto& overrides = std::get<ServerOverrides>(checked);
    auto& server = *environment_.server;
    auto& defaults = *environment_.userDefaults;
    server.setServerId(overrides.serverId);
    // Stores the id as the engine reports it after the call above, so the setter has to come
    // first.
    defaults.set(server.kDefaultsServerId, server.serverId());
    server.setServerIpAddress(overrides.serverIpAddress);
    // The defaults hold the address as text, which viewDidAppear puts back into the field; an
    // address without a text form is stored as an empty string.
    defaults.set(server.kDefaultsServerIpAddress, overrides.serverIpAddress->ipAddress().value_or(""));
    server.setClientNetMask(overrides.netmask);
    defaults.set(server.kDefaultsNetMaskOverride, overrides.netmask);
    return true;
}

void AdvancedSettingsViewController::onApplyClicked() {
    if (applyServerOverrides()) {
        postStatus("Server override settings, successful");
        environment_.log("sever override settings set");
    }
}

void AdvancedSettingsViewController::onResetAdvancedSettingsCicked() {
    // The defaults go into the fields first and are then applied by the same path as a click on
    // Apply, so fields, engine and stored settings end up alike. They replace the stored overrides
    // rather than removing their keys.
    serverIdOverrideTextField.set_text("250");
    netmaskOverrideTextField.set_text("255.255.255.0");
    serverIpAddressOverrideTextField.set_text("0.0.0.0");
    serverIPAButton.set_active(true);
    // Both fields are set explicitly for the case where the address button was active already and
    // no toggled signal follows.
    serverIpAddressOverrideTextField.set_sensitive(true);
    serverIDButton.set_active(false);
    serverIdOverrideTextField.set_sensitive(false);
    if (applyServerOverrides()) {
        postStatus("Advanced settings reset");
    }
}

void AdvancedSettingsViewController::onLaunchAtStartUpClicked(Gtk::CheckButton& sender) {
    const bool on = sender.get_active();
    // By now the box has already changed, so `on` is the wanted state. The system is asked first
    // and the value stored afterwards, so a failed change never leaves a stored state that is not
    // in force.
    if (!environment_.setLoginItemEnabled(environment_.loginHelperBundleIdentifier, on)) {
        // The box shows what is in force: it goes back, and nothing is stored.
        quietToggle_ = true;
        // Setting the box back emits toggled again. Without the flag, a failed switch to on would
        // re-enter this handler with off and ask the system for a second change.
        sender.set_active(!on);
        quietToggle_ = false;
        postStatus("Launch at login could not be changed");
        return;
    }
    // Written as a number, which storedBoolean reads back on the next load.
    environment_.userDefaults->set(kLauchAtStartUp, on ? 1 : 0);
}

void AdvancedSettingsViewController::postStatus(const std::string& text) {
    // The text travels under kUserInfoStatusLabel with this controller as the sender, so code here
    // reports without touching the status line widget.
    environment_.notificationCenter->post(kNotificationUpdateStatusLabel, this,
                                          platform::UserInfo{{kUserInfoStatusLabel, text}});
}

} // namespace vessamont
