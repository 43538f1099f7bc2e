#pragma once
// The set-up wizard's scenes over a fresh engine (fake tools, elevation fixture) on this process's
// own X display: the environment the scenes take, a real popover window, a counted outside-click
// hold, a home view that counts its appearances, and the status texts posted by the steps.
#include <gtest/gtest.h>

#include <gtkmm/label.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/desktop/PopoverWindow.h"
#include "Platform/desktop/ViewController.h"
#include "Vessamont_Connect/native/SetupEnvironment.h"
#include "Vessamont_Connect/native/SetupViewController.h"
#include "kivo/EngineHarness.h"
#include "support/GtkTestDisplay.h"
#include "support/MainLoop.h"

namespace wizardtest {

// Stands for the home view: counts the times it appeared in the popover.
class HomeStandIn : public platform::ViewController {
public:
    void viewDidAppear() override { ++appearances; }
    int appearances = 0;

protected:
    Gtk::Widget& loadView() override {
        label_.set_size_request(420, 620);
        return label_;
    }

private:
    Gtk::Label label_{"home"};
};

inline std::string getinfo(const std::string& address) {
    std::string text = "Manual Configuration\n";
    if (!address.empty()) {
        text += "IP address: " + address + "\n";
    }
    text += "Subnet mask: 255.255.255.0\nRouter: (null)\nEthernet Address: 00:11:22:33:44:55\n";
    return text;
}

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::GtkTestDisplay::start()) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
        popoverWindow = std::make_unique<platform::PopoverWindow>();
        home = std::make_shared<HomeStandIn>();
        vessamont::SetupEnvironment environment;
        environment.engine = harness.engine;
        environment.notificationCenter = harness.center;
        environment.logger = harness.logger;
        environment.popover = [this]() -> platform::ContentWindow* { return popoverWindow.get(); };
        environment.takeOutsideClickHold = [this, count = holds] {
            ++holdsTaken;
            return vessamont::OutsideClickHold(count);
        };
        environment.homeViewController = [this]() -> std::shared_ptr<platform::ViewController> { return home; };
        environment.terminate = [this] { ++terminations; };
        environment.openNetworkPreferences = [this] {
            ++networkSettingsOpened;
            return networkSettingsStart;
        };
        environment.showAlert = [this](const std::string& message, const std::string&) { alerts.push_back(message); };
        environment.getAllShares = [this] { ++shareListings; };
        vessamont::SetupEnvironment::install(environment);
        statusObservation_ = harness.center->addObserver(
            vessamont::kNotificationUpdateSetupVcStatusLabel, nullptr, [this](const platform::Notification& n) {
                if (const auto* text = platform::userInfoValue<std::string>(n.userInfo,
                                                                            vessamont::kUserInfoSetupVcStatusLabel)) {
                    std::lock_guard lock(mutex_);
                    statusTexts_.push_back(*text);
                }
            });
    }
    void TearDown() override {
        statusObservation_.remove();
        vessamont::SetupEnvironment::uninstall();
        // Controllers released by segues go on the main queue's next turns.
        testsupport::runMainUntilIdle();
    }

    // Two services: A "Ethernet" with 10.0.1.7 and B "Wi-Fi" without an address.
    void useServicesAB(const std::string& addressOfA = "10.0.1.7") {
        harness.engine->setAvailableNetworkServices(
            {enginetest::EngineHarness::service("Ethernet", "Manual", addressOfA, "255.255.255.0", "en0"),
             enginetest::EngineHarness::service("Wi-Fi", "DHCP", "", "", "en1")});
        harness.tools.install("/usr/sbin/networksetup",
                              {{{"-getinfo", "Ethernet"}, {{getinfo(addressOfA)}}},
                               {{"-getinfo", "Wi-Fi"}, {{getinfo("")}}}});
    }

    std::vector<std::string> statusTexts() {
        std::lock_guard lock(mutex_);
        return statusTexts_;
    }

    // Shows the controller as the popover's content and waits until it is drawn.
    void showInPopover(const std::shared_ptr<platform::ViewController>& controller) {
        popoverWindow->setContentViewController(controller);
        popoverWindow->show(std::nullopt);
        ASSERT_TRUE(testsupport::GtkTestDisplay::showAndWaitForDraw(popoverWindow->window()));
    }

    int holdCount() const { return holds->load(); }

    enginetest::EngineHarness harness;
    std::unique_ptr<platform::PopoverWindow> popoverWindow;
    std::shared_ptr<HomeStandIn> home;
    std::shared_ptr<vessamont::OutsideClickHold::Count> holds = std::make_shared<vessamont::OutsideClickHold::Count>(0);
    int terminations = 0;
    int networkSettingsOpened = 0;
    bool networkSettingsStart = true;
    std::vector<std::string> alerts;
    std::atomic<int> shareListings{0};
    std::atomic<int> holdsTaken{0};

private:
    std::mutex mutex_;
    std::vector<std::string> statusTexts_;
    platform::Observation statusObservation_;
};

} // namespace wizardtest
