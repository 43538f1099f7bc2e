/*
 * Shows a GTK message dialog and turns its response into a button index. On the main thread
 * runModal runs the dialog directly; from another thread it queues the dialog there and blocks
 * until the answer is stored. Both ways end in runOnMainThread, which raises the count of open
 * alerts for as long as the dialog's nested loop runs.
 */
#include "Platform/desktop/ModalAlert.h"

#include "Platform/runtime/Dispatch.h"

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// Atomic because the main thread changes it while shownCount may read it from another thread.
std::atomic<int> shown{0};

GtkWindow* activeWindow() {
    GtkWindow* active = nullptr;
    GtkWindow* visible = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (gtk_window_is_active(window)) {
            active = window;
        } else if (visible == nullptr && gtk_widget_get_visible(GTK_WIDGET(window)) &&
                   gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL) {
            visible = window;
        }
    }
    g_list_free(windows);
    return active != nullptr ? active : visible;
}

GtkMessageType messageType(ModalAlert::Style style) {
    switch (style) {
    case ModalAlert::Style::informational:
        return GTK_MESSAGE_INFO;
    case ModalAlert::Style::warning:
        return GTK_MESSAGE_WARNING;
    case ModalAlert::Style::critical:
        return GTK_MESSAGE_ERROR;
    }
    return GTK_MESSAGE_WARNING;
}

int runOnMainThread(const ModalAlert& alert) {
    std::vector<std::string> buttons = alert.buttons;
    if (buttons.empty()) {
        buttons.emplace_back("OK");
    }
    GtkWindow* parent = activeWindow();
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, messageType(alert.style), GTK_BUTTONS_NONE,
                                               "%s", alert.messageText.c_str());
    if (!alert.informativeText.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.informativeText.c_str());
    }
    gtk_window_set_title(GTK_WINDOW(dialog), alert.messageText.c_str());
    // The popover stays above other windows; its alert must stay above it.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // The index doubles as the response id: three buttons get 0, 1 and 2. GTK's predefined ids are
    // negative, so they cannot clash.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<int>(i));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    ++shown;
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    --shown;
    gtk_widget_destroy(dialog);
    // With two buttons, a close response of -4 becomes 1, the last index. The list holds at least
    // one button here, so the result is never below 0.
    if (response < 0 || response >= static_cast<int>(buttons.size())) {
        return static_cast<int>(buttons.size()) - 1;
    }
    return response;
}

} // namespace

int ModalAlert::runModal() const {
    if (DispatchQueue::isMainThread()) {
        return runOnMainThread(*this);
    }
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<int> result;
    const ModalAlert copy = *this;
    // Capturing the locals by reference works because this frame waits for the result. The main
    // thread must not itself be waiting for the caller, or neither goes on.
    DispatchQueue::main()->async([&, copy] {
        const int choice = runOnMainThread(copy);
        std::lock_guard lock(mutex);
        result = choice;
        // Notifying under the lock keeps the waiter from returning, and destroying the condition
        // variable, before this call is done.
        answered.notify_all();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return result.has_value(); });
    return *result;
}

int ModalAlert::shownCount() { return shown.load(); }

} // namespace platform
