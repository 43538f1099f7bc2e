/*
 * Follows GIO's mounts on the main thread and serves them to other threads from a snapshot.
 * start() connects the signals and fills the snapshot; each later signal rebuilds it through
 * refresh(). The mutex guards snapshot_ and started_, while connection_ has no lock and must be
 * touched on the main thread alone. Calls from other threads post a block to the main queue and
 * wait on a future for a bounded time, so they need a main loop that is running.
 */
#include "Platform/network/VolumeMonitor.h"

#include <chrono>
#include <future>
#include <optional>

#include <gio/gio.h>

#include "Platform/runtime/Dispatch.h"

namespace platform {
namespace {

constexpr auto kStartWait = std::chrono::seconds(5);
constexpr auto kUnmountWait = std::chrono::seconds(60);

// Gives nullopt for a mount hidden by another one and for one without a root URI or a name; such
// mounts appear neither in the snapshot nor in notifications.
std::optional<MountedVolume> describe(GMount* mount) {
    if (g_mount_is_shadowed(mount)) {
        return std::nullopt;
    }
    GFile* root = g_mount_get_root(mount);
    char* uri = g_file_get_uri(root);
    char* name = g_mount_get_name(mount);
    MountedVolume volume;
    volume.rootUri = uri ? uri : "";
    volume.name = Workspace::volumeName(volume.rootUri, g_file_is_native(root) != FALSE, name ? name : "");
    g_free(name);
    g_free(uri);
    g_object_unref(root);
    if (volume.rootUri.empty() || volume.name.empty()) {
        return std::nullopt;
    }
    return volume;
}

// The mount with that root, with a reference for the caller; null when there is none.
GMount* mountWithRoot(GVolumeMonitor* monitor, const std::string& rootUri) {
    GMount* found = nullptr;
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    for (GList* item = mounts; item != nullptr && found == nullptr; item = item->next) {
        GMount* mount = G_MOUNT(item->data);
        if (const auto volume = describe(mount); volume && volume->rootUri == rootUri) {
            // The extra reference keeps the match alive when the list below drops its own.
            found = G_MOUNT(g_object_ref(mount));
        }
    }
    g_list_free_full(mounts, g_object_unref);
    return found;
}

// Travels through GIO as the callback's user data; eject records which operation was started,
// because each has its own finish function.
struct UnmountCall {
    std::promise<bool> done;
    bool eject = false;
};

void unmountFinished(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the ownership released when the operation began, so the call is freed here even
    // if the waiting thread has already given up.
    std::unique_ptr<UnmountCall> call(static_cast<UnmountCall*>(data));
    GError* error = nullptr;
    const gboolean ok = call->eject ? g_mount_eject_with_operation_finish(G_MOUNT(source), result, &error)
                                    : g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &error);
    g_clear_error(&error);
    call->done.set_value(ok != FALSE);
}

} // namespace

struct VolumeMonitor::Connection {
    GVolumeMonitor* monitor = nullptr;
    std::vector<gulong> handlers;

    // The handlers carry a raw pointer to the VolumeMonitor, and GIO's monitor is shared and can
    // outlive this reference, so they are disconnected before it is dropped.
    ~Connection() {
        for (const gulong handler : handlers) {
            g_signal_handler_disconnect(monitor, handler);
        }
        g_object_unref(monitor);
    }
};

VolumeMonitor::VolumeMonitor() = default;

VolumeMonitor::~VolumeMonitor() {
    // The monitor's signals reach this object only from the main thread, which owns the connection.
    if (connection_ && !DispatchQueue::isMainThread()) {
        (void)connection_.release(); // the process is ending off the main thread: leave GIO's state alone
    }
}

void VolumeMonitor::start() {
    if (connection_) {
        return;
    }
    connection_ = std::make_unique<Connection>();
    connection_->monitor = g_volume_monitor_get();
    using Handler = void (*)(GVolumeMonitor*, GMount*, gpointer);
    const Handler added = [](GVolumeMonitor*, GMount* mount, gpointer self) {
        auto* monitor = static_cast<VolumeMonitor*>(self);
        // The snapshot is renewed before the post, so an observer that calls volumes() in response
        // sees the new list.
        monitor->refresh();
        if (const auto volume = describe(mount)) {
            monitor->postChange(Workspace::kDidMountNotification, volume->name);
        }
    };
    const Handler removed = [](GVolumeMonitor*, GMount* mount, gpointer self) {
        auto* monitor = static_cast<VolumeMonitor*>(self);
        monitor->refresh();
        if (const auto volume = describe(mount)) {
            monitor->postChange(Workspace::kDidUnmountNotification, volume->name);
        }
    };
    const Handler changed = [](GVolumeMonitor*, GMount*, gpointer self) { static_cast<VolumeMonitor*>(self)->refresh(); };
    connection_->handlers.push_back(g_signal_connect(connection_->monitor, "mount-added", G_CALLBACK(added), this));
    connection_->handlers.push_back(g_signal_connect(connection_->monitor, "mount-removed", G_CALLBACK(removed), this));
    connection_->handlers.push_back(g_signal_connect(connection_->monitor, "mount-changed", G_CALLBACK(changed), this));
    refresh();
    // Locked after refresh(), which takes the same non-recursive mutex itself. Setting started_
    // last means that a reader who sees it true finds a filled snapshot.
    std::lock_guard lock(mutex_);
    started_ = true;
}

void VolumeMonitor::refresh() {
    if (!connection_) {
        return;
    }
    std::vector<MountedVolume> volumes;
    GList* mounts = g_volume_monitor_get_mounts(connection_->monitor);
    for (GList* item = mounts; item != nullptr; item = item->next) {
        if (auto volume = describe(G_MOUNT(item->data))) {
            volumes.push_back(std::move(*volume));
        }
    }
    g_list_free_full(mounts, g_object_unref);
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(volumes);
}

std::vector<MountedVolume> VolumeMonitor::volumes() {
    {
        // The scope ends the lock before start(), which needs the mutex too.
        std::lock_guard lock(mutex_);
        if (started_) {
            return snapshot_;
        }
    }
    if (DispatchQueue::isMainThread()) {
        start();
    } else {
        // Shared with the block, so the promise still exists if the block runs after the wait
        // below has timed out; in that case the caller gets the snapshot as it stands, possibly
        // empty.
        auto started = std::make_shared<std::promise<void>>();
        auto future = started->get_future();
        DispatchQueue::main()->async([self = shared_from_this(), started] {
            self->start();
            started->set_value();
        });
        (void)future.wait_for(kStartWait);
    }
    std::lock_guard lock(mutex_);
    return snapshot_;
}

bool VolumeMonitor::unmount(const MountedVolume& volume) {
    // The finish callback arrives on the main context, so waiting for it here would block the very
    // thread that has to deliver it.
    if (DispatchQueue::isMainThread()) {
        return false;
    }
    auto call = std::make_unique<UnmountCall>();
    auto future = call->done.get_future();
    DispatchQueue::main()->async([self = shared_from_this(), rootUri = volume.rootUri, call = call.release()]() mutable {
        std::unique_ptr<UnmountCall> owned(call);
        // Makes sure connection_ exists before it is used; it returns at once if monitoring
        // already runs.
        self->start();
        GMount* mount = mountWithRoot(self->connection_->monitor, rootUri);
        if (mount == nullptr) {
            owned->done.set_value(false);
            return;
        }
        // Must be set before the call is released to GIO, since unmountFinished reads it. The
        // flags force nothing and no mount operation is passed, so a busy volume fails without a
        // question to the user.
        owned->eject = g_mount_can_eject(mount) != FALSE;
        if (owned->eject) {
            g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, unmountFinished, owned.release());
        } else {
            g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, unmountFinished,
                                           owned.release());
        }
        g_object_unref(mount);
    });
    // A timeout reports false but cancels nothing: the unmount may still succeed later and be
    // announced by the mount-removed signal.
    if (future.wait_for(kUnmountWait) != std::future_status::ready) {
        return false;
    }
    return future.get();
}

void VolumeMonitor::postChange(const char* notificationName, const std::string& volumeName) {
    center_->post(notificationName, nullptr, {{Workspace::kVolumeLocalizedNameKey, volumeName}});
}

} // namespace platform
