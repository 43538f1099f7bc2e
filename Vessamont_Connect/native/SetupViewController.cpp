/*
 * Stacks a button bar, a content box and a status line, and keeps one widget at a time in the
 * content box. Content comes in through embed(), which shares ownership of the controller, or
 * through embedOwnersView(), which only borrows the widget; both end in placeContent(). Either
 * one, called before the view is loaded, keeps viewDidLoad() from putting up the mode choice.
 * Status texts arrive on the poster's thread and reach the label through the main queue.
 */
#include "Vessamont_Connect/native/SetupViewController.h"

#include <glib-object.h>

#include "Platform/runtime/Dispatch.h"
#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/native/SetupSelectionViewController.h"
#include "Vessamont_Connect/native/SetupStyle.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"

namespace vessamont {
namespace {
constexpr const char* kFrameKey = "vessamont-setup-frame";
} // namespace

SetupViewController::SetupViewController() : SetupViewController(SetupEnvironment::current()) {}

SetupViewController::SetupViewController(SetupEnvironment environment) : environment_(std::move(environment)) {}

SetupViewController::~SetupViewController() {
    // What it shows is removed by GTK when its owner goes.
    g_object_set_data(G_OBJECT(view_.gobj()), kFrameKey, nullptr);
}

Gtk::Widget& SetupViewController::loadView() {
    VessaMontColors::installStyleSheet();
    view_.get_style_context()->add_class("home-content-view");
    view_.set_size_request(SetupStyle::kSceneWidth, SetupStyle::kSceneHeight);
    // A plain pointer with no ownership: of() reads it back to get from a widget to its frame.
    g_object_set_data(G_OBJECT(view_.gobj()), kFrameKey, this);

    bar_.set_border_width(8);
    bar_.pack_start(backButton_, false, false, 0);
    bar_.pack_end(quitButton_, false, false, 0);
    view_.pack_start(bar_, false, false, 0);
    content_.set_hexpand(true);
    content_.set_vexpand(true);
    view_.pack_start(content_, true, true, 0);
    statusLabel_.set_line_wrap(true);
    statusLabel_.set_margin_top(6);
    statusLabel_.set_margin_bottom(10);
    statusLabel_.set_margin_start(12);
    statusLabel_.set_margin_end(12);
    SetupStyle::setTextColor(statusLabel_, VessaMontColors::gray85());
    view_.pack_end(statusLabel_, false, false, 0);
    // show_all() shows the status label too, so hiding it has to come afterwards.
    view_.show_all();
    // The line shows with the first text a step posts.
    statusLabel_.hide();

    backButton_.signal_clicked().connect([this] { onBackClicked(); });
    quitButton_.signal_clicked().connect([this] { onQuitClicked(); });
    return view_;
}

void SetupViewController::viewDidLoad() {
    quitButton_.addHoverArea();
    backButton_.addHoverArea();
    setAttributedTitle(quitButton_, VessaMontColors::gray85(), TitleAlignment::centred);
    setAttributedTitle(backButton_, VessaMontColors::gray85(), TitleAlignment::centred);

    // The handler runs on the posting thread; it holds the frame weakly and only queues work.
    std::weak_ptr<SetupViewController> weak =
        std::static_pointer_cast<SetupViewController>(weak_from_this().lock());
    statusObservation_ = environment_.notificationCenter->addObserver(
        kNotificationUpdateSetupVcStatusLabel, nullptr, [weak](const platform::Notification& notification) {
            if (auto frame = weak.lock()) {
                frame->updateStatusLabelWithNotification(notification);
            }
        });
    statusLabel_.set_text("");
    // The mode choice is only the default: both flags are set before the view is asked for, so
    // content chosen by a caller is not replaced here.
    if (!hostsOwner_ && !embedded_) {
        embed(MainStoryboard::storyboard().instantiateController<SetupSelectionViewController>(
            "SetupSelectionViewController"));
    }
}

void SetupViewController::updateStatusLabelWithNotification(const platform::Notification& notification) {
    std::weak_ptr<SetupViewController> weak =
        std::static_pointer_cast<SetupViewController>(weak_from_this().lock());
    const std::string* text = platform::userInfoValue<std::string>(notification.userInfo,
                                                                   kUserInfoSetupVcStatusLabel);
    if (text != nullptr) {
        // The text is copied into the task because the pointer leads into the notification, which
        // may be gone when the main queue runs.
        platform::DispatchQueue::main()->async([weak, value = *text] {
            if (auto frame = weak.lock()) {
                frame->statusLabel_.show();
                frame->statusLabel_.set_text(value);
            }
        });
    } else {
        // A notification without a text empties the line but doesn't hide it, so the label keeps
        // its place once it has been shown.
        platform::DispatchQueue::main()->async([weak] {
            if (auto frame = weak.lock()) {
                frame->statusLabel_.set_text("");
            }
        });
    }
}

void SetupViewController::onQuitClicked() {
    if (environment_.terminate) {
        environment_.terminate();
    }
}

// Tries three cases in order: the back action, then the way home, then the mode choice. From the
// tabs, for example, the first click embeds the mode choice and the second puts the home view into
// the popover. Without a popover or a home view that second click does nothing.
void SetupViewController::onBackClicked() {
    if (backAction_) {
        // A copy: the action may replace the content this frame belongs to.
        auto action = backAction_;
        action();
        return;
    }
    if (std::dynamic_pointer_cast<SetupSelectionViewController>(embedded_)) {
        platform::ContentWindow* popover = environment_.popover ? environment_.popover() : nullptr;
        if (popover != nullptr && environment_.homeViewController) {
            // This frame may be the content being replaced: it goes once the click is handled.
            auto self = shared_from_this();
            popover->setContentViewController(environment_.homeViewController());
            platform::DispatchQueue::main()->async([self] {});
        }
        return;
    }
    embed(MainStoryboard::storyboard().instantiateController<SetupSelectionViewController>(
        "SetupSelectionViewController"));
}

void SetupViewController::placeContent(Gtk::Widget& content) {
    view();
    if (shown_ != nullptr) {
        // The old widget must still exist here, which is why the callers hold the previous
        // controller in a local until after this call.
        content_.remove(*shown_);
    }
    shown_ = &content;
    content_.pack_start(content, true, true, 0);
    content.show();
}

void SetupViewController::embed(std::shared_ptr<platform::ViewController> controller) {
    // The controller shown before may be the one whose button asked for this: it goes later.
    auto previous = std::move(embedded_);
    // Set before placeContent(), which asks for the view: viewDidLoad() must find a controller
    // here or it would embed the mode choice first.
    embedded_ = std::move(controller);
    callViewDidAppearWhenShown(embedded_);
    placeContent(embedded_->view());
    if (previous) {
        // The empty task exists only to carry the last reference, so the old controller is
        // released after the current handler has returned.
        platform::DispatchQueue::main()->async([previous] {});
    }
}

void SetupViewController::embedOwnersView(Gtk::Widget& content) {
    // Goes first for the same reason as embedded_ in embed(). The owner itself isn't stored: it
    // owns this frame, and a reference back would keep both alive.
    hostsOwner_ = true;
    auto previous = std::move(embedded_);
    placeContent(content);
    if (previous) {
        platform::DispatchQueue::main()->async([previous] {});
    }
}

SetupViewController* SetupViewController::of(Gtk::Widget& widget) {
    // The search starts at the widget itself and goes up through its parents, so the nearest frame
    // wins.
    for (GtkWidget* current = widget.gobj(); current != nullptr; current = gtk_widget_get_parent(current)) {
        if (void* frame = g_object_get_data(G_OBJECT(current), kFrameKey)) {
            return static_cast<SetupViewController*>(frame);
        }
    }
    return nullptr;
}

void SetupViewController::presentInPopover(const std::function<void()>& showPopover) {
    const SetupEnvironment environment = SetupEnvironment::current();
    auto engine = environment.engine;
    // The service list is refreshed as showing the popover refreshes it, off the main thread, so
    // that the steps list the services of now.
    platform::DispatchQueue::global(platform::QualityOfService::userInitiated)->async([engine, environment,
                                                                                        showPopover] {
        // When the query yields no list, the engine keeps the one it had and the popover is still
        // filled.
        if (auto services = engine->networkServices()) {
            engine->setAvailableNetworkServices(std::move(*services));
        }
        platform::DispatchQueue::main()->async([environment, showPopover] {
            platform::ContentWindow* popover = environment.popover ? environment.popover() : nullptr;
            if (popover == nullptr) {
                return;
            }
            // The content is put in before showPopover runs, so the popover opens with the new
            // frame. Without a popover neither step happens.
            popover->setContentViewController(
                MainStoryboard::storyboard().instantiateController<SetupViewController>("SetupViewController"));
            if (showPopover) {
                showPopover();
            }
        });
    });
}

} // namespace vessamont
