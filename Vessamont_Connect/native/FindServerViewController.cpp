/*
 * Runs one configuration of the connection behind a waiting screen. The first appearance packs
 * what the work needs into a shared Run and sends it to a background queue, where the manual or
 * the automatic path is taken. Both paths end in finishSetup, which returns to the main queue to
 * swap the popover's content and release the hold. Progress texts come in separately through the
 * notification centre and reach the label by way of the main queue.
 */
#include "Vessamont_Connect/native/FindServerViewController.h"

#include <iostream>

#include "KivoClientKit/KivoServerCommunication.h"
#include "Platform/runtime/Dispatch.h"
#include "Vessamont_Connect/native/SetupStyle.h"

namespace vessamont {

// Shared by the background task and the main-queue task that follows it, so the environment copy
// and the hold last until the later one is done, whether or not the screen does.
struct FindServerViewController::Run {
    SetupEnvironment environment;
    std::weak_ptr<FindServerViewController> screen; // read on the main thread only
    OutsideClickHold hold;
};

FindServerViewController::FindServerViewController() : FindServerViewController(SetupEnvironment::current()) {}

FindServerViewController::FindServerViewController(SetupEnvironment environment)
    : environment_(std::move(environment)) {}

FindServerViewController::~FindServerViewController() = default;

// Empty while no shared_ptr owns the screen, as in its constructor; showMessage then finds nothing
// to lock and drops the text.
std::weak_ptr<FindServerViewController> FindServerViewController::weakSelf() {
    return std::static_pointer_cast<FindServerViewController>(weak_from_this().lock());
}

Gtk::Widget& FindServerViewController::loadView() {
    VessaMontColors::installStyleSheet();
    view_.get_style_context()->add_class("home-content-view");
    view_.set_size_request(SetupStyle::kSceneWidth, SetupStyle::kSceneHeight);
    view_.set_spacing(16);
    auto* centre = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
    centre->set_valign(Gtk::ALIGN_CENTER);
    centre->set_vexpand(true);
    spinner_.set_size_request(32, 32);
    spinner_.start();
    messageTextField_.set_line_wrap(true);
    messageTextField_.set_max_width_chars(40);
    messageTextField_.set_justify(Gtk::JUSTIFY_CENTER);
    SetupStyle::setTextColor(messageTextField_, VessaMontColors::gray85());
    informationTextField_.set_text("This can take a minute. You may be asked for an administrator password.");
    informationTextField_.set_line_wrap(true);
    informationTextField_.set_max_width_chars(40);
    informationTextField_.set_justify(Gtk::JUSTIFY_CENTER);
    informationTextField_.set_margin_start(24);
    informationTextField_.set_margin_end(24);
    SetupStyle::setTextColor(informationTextField_, VessaMontColors::gray50());
    centre->pack_start(spinner_, false, false, 0);
    centre->pack_start(messageTextField_, false, false, 0);
    centre->pack_start(informationTextField_, false, false, 0);
    view_.pack_start(*centre, true, true, 0);
    view_.show_all();
    return view_;
}

void FindServerViewController::viewDidLoad() {
    messageTextField_.set_text(kConfiguringText);
    auto weak = weakSelf();
    // Runs on the engine's posting thread and holds the screen weakly: a late text for a screen
    // that is gone does nothing.
    progressObservation_ = environment_.notificationCenter->addObserver(
        kivo::kNotificationConfigurationProgress, nullptr, [weak](const platform::Notification& notification) {
            const auto* text =
                platform::userInfoValue<std::string>(notification.userInfo, kivo::kUserInfoConfigurationProgress);
            if (text != nullptr && !text->empty()) {
                showMessage(weak, *text);
            }
        });
}

void FindServerViewController::didReceiveConfigurationProgressNotification(const platform::Notification& notification) {
    const auto* text =
        platform::userInfoValue<std::string>(notification.userInfo, kivo::kUserInfoConfigurationProgress);
    if (text != nullptr && !text->empty()) {
        showMessage(weakSelf(), *text);
    }
}

void FindServerViewController::showMessage(const std::string& text) { showMessage(weakSelf(), text); }

void FindServerViewController::showMessage(const std::weak_ptr<FindServerViewController>& screen,
                                           const std::string& text) {
    if (text.empty()) {
        return;
    }
    // The lock is taken on the main queue, not by the caller: were the locked pointer the last
    // one, the screen's widgets would be destroyed on the thread that let it go.
    platform::DispatchQueue::main()->async([screen, text] {
        if (auto live = screen.lock()) {
            live->messageTextField_.show();
            live->messageTextField_.set_text(text);
        }
    });
}

void FindServerViewController::viewDidAppear() {
    if (runStarted_) {
        return;
    }
    runStarted_ = true;
    auto run = std::make_shared<Run>();
    run->environment = environment_;
    run->screen = weakSelf();
    if (environment_.takeOutsideClickHold) {
        run->hold = environment_.takeOutsideClickHold();
    }
    // Read here, before the work leaves this thread, so the background task touches no member of
    // the screen; changing the flag later has no effect on this run.
    const bool automatic = findAutomattically_;
    platform::DispatchQueue::global(platform::QualityOfService::userInitiated)->async([run, automatic] {
        if (automatic) {
            configureAutomatically(run);
        } else {
            configureManually(run);
        }
    });
}

void FindServerViewController::configureManually(const std::shared_ptr<Run>& run) {
    // The home view is asked for only after configureClient has returned, since finishSetup queues
    // its task behind it.
    run->environment.engine->configureClient();
    finishSetup(run);
}

void FindServerViewController::configureAutomatically(const std::shared_ptr<Run>& run) {
    std::cout << "\n\n\n\n\n\n" << "********** AUTO SETUP **********" << "\n\n\n\n\n" << std::endl;
    run->environment.logger->addTextToLogFile(std::string("Running auto setup"));
    auto& engine = *run->environment.engine;
    // Without a Bonjour interface configureClient is not called, yet the run ends the same way, so
    // the hold is still released. With one, the type is set before configureClient starts.
    if (engine.bonjourInterface()) {
        engine.setDbxType(engine.kIpaKey);
        engine.configureClient();
        finishSetup(run);
    } else {
        finishSetupWithoutConfiguration(run);
    }
}

void FindServerViewController::finishSetup(const std::shared_ptr<Run>& run) {
    platform::DispatchQueue::main()->async([run] {
        auto screen = run->screen.lock();
        if (screen) {
            screen->messageTextField_.set_text(kLoadingText);
        }
        // An unset popover function and a null popover are both taken as no popover: the swap is
        // left out and the task goes on to the release.
        platform::ContentWindow* popover = run->environment.popover ? run->environment.popover() : nullptr;
        // Only a run screen still shown gives way to the home view; the popover may show something
        // else by now.
        if (screen && popover != nullptr && popover->contentViewController() == screen &&
            run->environment.homeViewController) {
            // The local pointer keeps the screen alive until the task ends, even if the popover
            // gives up its own reference in this call.
            popover->setContentViewController(run->environment.homeViewController());
        }
        run->hold.release();
    });
}

void FindServerViewController::finishSetupWithoutConfiguration(const std::shared_ptr<Run>& run) { finishSetup(run); }

} // namespace vessamont
