#include "Platform/network/NetworkMounter.h"

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <thread>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "Platform/network/Workspace.h"
#include "Platform/runtime/Dispatch.h"

namespace platform {
namespace {

constexpr auto kListedWait = std::chrono::seconds(2);
constexpr auto kListedPoll = std::chrono::milliseconds(50);

struct MountCall {
    std::string user;
    std::string password;
    bool mayAnswer = false; // the credentials may go to the URL's host
    bool answered = false;
    std::promise<std::int32_t> status;
};

std::int32_t statusOf(const GError* error) {
    if (error == nullptr) {
        return NetworkMounter::kMounted;
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_ALREADY_MOUNTED) {
        return NetworkMounter::kMounted;
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_FAILED_HANDLED) {
        return NetworkMounter::kUserCancelled;
    }
    // G_IO_ERROR_FAILED is 0: every other failure is at least 1.
    return error->domain == G_IO_ERROR && error->code > 0 ? error->code : 1;
}

void askPassword(GMountOperation* operation, gchar*, gchar*, gchar*, GAskPasswordFlags flags, gpointer data) {
    auto* call = static_cast<MountCall*>(data);
    const bool anonymous = call->user.empty() && call->password.empty();
    if (call->answered || (!anonymous && !call->mayAnswer)) {
        // A second question (the first answer was refused), or a host the credentials may not go
        // to: GTK's operation shows its dialog; a plain one (no display) has nobody to ask.
        call->answered = true;
        if (!GTK_IS_MOUNT_OPERATION(operation)) {
            g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
            g_signal_stop_emission_by_name(operation, "ask-password");
        }
        return;
    }
    call->answered = true;
    if (anonymous && (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED)) {
        g_mount_operation_set_anonymous(operation, TRUE);
    } else {
        g_mount_operation_set_username(operation, call->user.c_str());
        g_mount_operation_set_password(operation, call->password.c_str());
    }
    g_mount_operation_set_password_save(operation, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
    g_signal_stop_emission_by_name(operation, "ask-password");
}

struct PendingMount {
    std::shared_ptr<MountCall> call;
    GMountOperation* operation;
};

void mountFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingMount> pending(static_cast<PendingMount*>(data));
    GError* error = nullptr;
    g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error);
    if (error != nullptr && statusOf(error) > 0) {
        char* uri = g_file_get_uri(G_FILE(source));
        std::cerr << "NetworkMounter: " << (uri ? uri : "") << ": " << error->message << std::endl;
        g_free(uri);
    }
    const std::int32_t status = statusOf(error);
    g_clear_error(&error);
    g_object_unref(pending->operation);
    pending->call->status.set_value(status);
}

// The root of the mount that now holds the address; empty when GIO knows none.
std::string enclosingRoot(const std::string& url) {
    GFile* file = g_file_new_for_uri(url.c_str());
    GMount* mount = g_file_find_enclosing_mount(file, nullptr, nullptr);
    std::string root;
    if (mount != nullptr) {
        GFile* rootFile = g_mount_get_root(mount);
        char* uri = g_file_get_uri(rootFile);
        root = uri ? uri : "";
        g_free(uri);
        g_object_unref(rootFile);
        g_object_unref(mount);
    }
    g_object_unref(file);
    return root;
}

// The workspace hears of a new mount through the volume monitor, which may come after the mount's
// own answer: wait until it lists the mount, so a caller that looks right after sees it.
void waitUntilListed(const std::string& url) {
    const std::string root = enclosingRoot(url);
    if (root.empty()) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kListedWait;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& volume : Workspace::shared().mountedVolumes()) {
            if (volume.rootUri == root) {
                return;
            }
        }
        std::this_thread::sleep_for(kListedPoll);
    }
}

} // namespace

bool NetworkMounter::credentialsMayGoTo(const std::string& url, const HostNameLookup::Resolver& resolve) {
    char* hostPart = nullptr;
    if (!g_uri_split(url.c_str(), G_URI_FLAGS_NONE, nullptr, nullptr, &hostPart, nullptr, nullptr, nullptr, nullptr,
                     nullptr) ||
        hostPart == nullptr) {
        g_free(hostPart);
        return false;
    }
    const std::string host = hostPart;
    g_free(hostPart);
    if (host.empty()) {
        return false;
    }
    return HostNameLookup::isNumeric(host) || HostNameLookup::resolvesThroughHostsFile(host, resolve);
}

std::int32_t NetworkMounter::mountURLSync(const std::string& url, const std::string& user, const std::string& password) {
    if (DispatchQueue::isMainThread()) {
        return kCalledOnMainThread;
    }
    (void)Workspace::shared().mountedVolumes(); // the volume monitor runs before the mount shows up
    auto call = std::make_shared<MountCall>();
    call->user = user;
    call->password = password;
    if (!user.empty() || !password.empty()) {
        // Looked up here, off the main thread: the name service may take its time.
        call->mayAnswer = credentialsMayGoTo(url);
        if (!call->mayAnswer) {
            std::cerr << "NetworkMounter: the host of " << url
                      << " does not resolve through its hosts-file line: the credentials are not offered"
                      << std::endl;
        }
    }
    auto future = call->status.get_future();
    DispatchQueue::main()->async([call, url] {
        // GTK's operation can show the desktop's dialog; without a display a plain one answers.
        GMountOperation* operation =
            gdk_display_get_default() != nullptr ? gtk_mount_operation_new(nullptr) : g_mount_operation_new();
        g_signal_connect(operation, "ask-password", G_CALLBACK(askPassword), call.get());
        GFile* file = g_file_new_for_uri(url.c_str());
        g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, operation, nullptr, mountFinished,
                                      new PendingMount{call, operation});
        g_object_unref(file);
    });
    const std::int32_t status = future.get();
    if (status == kMounted) {
        waitUntilListed(url);
    }
    return status;
}

} // namespace platform
