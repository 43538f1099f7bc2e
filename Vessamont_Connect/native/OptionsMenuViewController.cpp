/*
 * Fills the options menu's view with four buttons and answers each click by putting another screen
 * into the popover. A click makes a new controller, gives it or its wizard frame a Back action and
 * hands it to show, which looks up the window and swaps the content. Back makes new panes and puts
 * them into the window the same way. The window is looked up at every click and not stored.
 */
#include "Vessamont_Connect/native/OptionsMenuViewController.h"

#include <glibmm/main.h>

#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/controls/ButtonColumn.h"
#include "Vessamont_Connect/native/AdvancedSettingsViewController.h"
#include "Vessamont_Connect/native/NativePanesViewController.h"
#include "Vessamont_Connect/native/SetupDHCPViewController.h"
#include "Vessamont_Connect/native/SetupIpAddressViewController.h"
#include "Vessamont_Connect/native/SetupUserIdViewController.h"
#include "Vessamont_Connect/native/SetupViewController.h"
#include "Vessamont_Connect/shell/AppDelegate.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"

namespace vessamont {

OptionsMenuViewController::OptionsMenuViewController(PopOver popOver) : popOver_(std::move(popOver)) {
    VessaMontColors::installStyleSheet();
}

OptionsMenuViewController::~OptionsMenuViewController() = default;

// The delegate is looked up on every call of the returned function, so the function gives null
// while there is no delegate and finds one that is set later.
OptionsMenuViewController::PopOver OptionsMenuViewController::applicationPopOver() {
    return []() -> platform::ContentWindow* {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate != nullptr ? delegate->popOver() : nullptr;
    };
}

std::shared_ptr<OptionsMenuViewController> OptionsMenuViewController::instantiate() {
    return MainStoryboard::storyboard().instantiateController<OptionsMenuViewController>("OptionsMenuViewController");
}

Gtk::Widget& OptionsMenuViewController::loadView() {
    ButtonColumn::layOut(view_, {&advancedSettings, &noSwitchSetup, &switchSetup, &dhcpSetup});
    advancedSettings.signal_clicked().connect([this] { onAdvancedSettingsClicked(); });
    noSwitchSetup.signal_clicked().connect([this] { onUserIdSetupClicked(); });
    switchSetup.signal_clicked().connect([this] { onIpAddressSetupClicked(); });
    dhcpSetup.signal_clicked().connect([this] { onDhcpSetupClicked(); });
    view_.show_all();
    return view_;
}

void OptionsMenuViewController::viewDidLoad() {
    for (KivoButton* button : {&advancedSettings, &noSwitchSetup, &switchSetup, &dhcpSetup}) {
        button->addHoverArea();
    }
    for (KivoButton* button : {&noSwitchSetup, &switchSetup, &dhcpSetup}) {
        setAttributedTitle(*button, VessaMontColors::gray85(), TitleAlignment::centred);
    }
    setAttributedTitle(advancedSettings, VessaMontColors::gray85(), TitleAlignment::centred);
}

void OptionsMenuViewController::replaceContent(platform::ContentWindow& window,
                                               std::shared_ptr<platform::ViewController> controller) {
    // The old content may hold the button whose click runs this: it goes once the click is over.
    auto previous = window.contentViewController();
    window.setContentViewController(std::move(controller));
    // The empty lambda exists for its capture: the idle source holds a reference to the old
    // content and drops it after running once. Without it, previous could be the last reference
    // and destroy the clicked button inside its own signal handler.
    Glib::signal_idle().connect_once([previous] {});
}

void OptionsMenuViewController::show(std::shared_ptr<platform::ViewController> controller) {
    // An empty function is tested first, since calling an empty std::function throws.
    platform::ContentWindow* popOver = popOver_ ? popOver_() : nullptr;
    if (popOver == nullptr && isViewLoaded()) {
        // Without the application's delegate: the window that shows this menu.
        popOver = platform::ContentWindow::of(view());
    }
    // Without a window the new controller is simply dropped and the menu stays as it is.
    if (popOver == nullptr) {
        return;
    }
    replaceContent(*popOver, std::move(controller));
}

std::function<void()> OptionsMenuViewController::backToPanes() {
    // Captures a copy of the look-up and not this: showing the next screen replaces the menu,
    // which may be destroyed before Back is clicked. For the same reason there is no fallback to
    // the menu's own window here, and replaceContent is static.
    return [popOver = popOver_] {
        platform::ContentWindow* window = popOver ? popOver() : nullptr;
        if (window == nullptr) {
            return;
        }
        auto panes = NativePanesViewController::instantiate();
        replaceContent(*window, panes);
        // With 4 tabs this selects index 3; with none the selection is skipped, since the index
        // would be -1.
        if (const int tabs = panes->numberOfTabViewItems(); tabs > 0) {
            panes->setSelectedTabViewItemIndex(tabs - 1); // back on Options
        }
    };
}

void OptionsMenuViewController::onAdvancedSettingsClicked() {
    auto settings = AdvancedSettingsViewController::instantiate();
    settings->setBackAction(backToPanes());
    show(settings);
}

// Each set-up step comes in a wizard frame of its own, whose Back leads to the panes.
template <class Step>
void OptionsMenuViewController::showStep(std::shared_ptr<Step> step) {
    // A step without a frame is still shown, just without a Back action. The frame has to be
    // reached before the move below, which leaves step empty.
    if (const auto& frame = step->ownFrame()) {
        frame->setBackAction(backToPanes());
    }
    show(std::move(step));
}

void OptionsMenuViewController::onUserIdSetupClicked() { showStep(SetupUserIdViewController::instantiate()); }

void OptionsMenuViewController::onIpAddressSetupClicked() { showStep(SetupIpAddressViewController::instantiate()); }

void OptionsMenuViewController::onDhcpSetupClicked() { showStep(SetupDHCPViewController::instantiate()); }

void OptionsMenuViewController::smbPerformanceEnhancement() {}

} // namespace vessamont
