/*
 * Keeps one of two status item forms in use and swaps them as the watcher's name comes and goes on
 * the session bus. Both the first choice and later changes go through use(), which rebuilds the
 * form and hands it the remembered image, the shared menu and the callbacks.
 */
#include "Platform/desktop/DesktopStatusItem.h"

#include "Platform/desktop/BusNames.h"
#include "Platform/desktop/StatusMenu.h"
#include "Platform/desktop/StatusNotifierItem.h"
#include "Platform/desktop/TrayStatusIcon.h"

#include <gio/gio.h>

namespace platform {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

} // namespace

DesktopStatusItem::DesktopStatusItem(std::string identifier, std::string title, std::shared_ptr<StatusMenu> menu)
    : StatusItem(std::move(menu)), identifier_(std::move(identifier)), title_(std::move(title)) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Asked once up front, so that launching does not show the tray icon for a moment first.
    use(bus_ != nullptr && BusNames::hasOwner(bus_, kWatcherName));
    if (bus_ != nullptr) {
        // GLib also reports the present state soon after watching starts; use() ignores it when
        // the form already fits.
        watch_ = g_bus_watch_name_on_connection(
            bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
                static_cast<DesktopStatusItem*>(data)->use(true);
            },
            +[](GDBusConnection*, const gchar*, gpointer data) { static_cast<DesktopStatusItem*>(data)->use(false); },
            this, nullptr);
    }
}

DesktopStatusItem::~DesktopStatusItem() {
    // The watch ends first, so that no callback reaches an object being torn down. The item
    // follows, as it was given the bus connection that is released last.
    if (watch_ != 0) {
        g_bus_unwatch_name(watch_);
    }
    current_.reset();
    if (bus_ != nullptr) {
        g_object_unref(bus_);
    }
}

void DesktopStatusItem::use(bool statusNotifier) {
    // In the first call current_ is null, so a form is built even when false equals the initial
    // onBus_.
    if (current_ && statusNotifier == onBus_) {
        return;
    }
    // The old form goes first: a host that shows both kinds must never show two icons.
    current_.reset();
    onBus_ = statusNotifier;
    if (statusNotifier) {
        current_ = std::make_unique<StatusNotifierItem>(bus_, identifier_, title_, sharedMenu());
    } else {
        current_ = std::make_unique<TrayStatusIcon>(identifier_, sharedMenu());
    }
    current_->setAction([this] { performClick(); });
    current_->setFrameChanged([this] { notifyFrameChanged(); });
    // A new form knows nothing of earlier setImage calls; before the first one there is nothing to
    // repeat.
    if (imagePath_ || isTemplate_) {
        current_->setImage(imagePath_, isTemplate_);
    }
    // The new form may stand elsewhere, so listeners are told after it is fully set up.
    notifyFrameChanged();
}

void DesktopStatusItem::setImage(const std::optional<std::string>& imagePath, bool isTemplate) {
    imagePath_ = imagePath;
    isTemplate_ = isTemplate;
    current_->setImage(imagePath, isTemplate);
}

} // namespace platform
