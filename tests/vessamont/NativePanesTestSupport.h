#pragma once
// What the native panes' tests share: a private display, a window to show a pane in, pictures of
// a pane drawn by GTK into an image (saved under build/screenshots/ for looking at), a synthetic
// pointer entering a widget, and the status texts a centre carries.
#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <any>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/runtime/NotificationCenter.h"
#include "Vessamont_Connect/controls/VessaMontColors.h"
#include "Vessamont_Connect/shell/Notifications.h"
#include "support/GtkTestDisplay.h"
#include "support/MainLoop.h"

namespace panestest {

inline testsupport::Rgb expected(const vessamont::Color& color) {
    return testsupport::eightBit(color.red, color.green, color.blue);
}

#define EXPECT_PIXEL(actual, color)                                                                  \
    EXPECT_TRUE(testsupport::near((actual), panestest::expected(color)))                             \
        << "saw " << testsupport::describe(actual) << ", wanted " << testsupport::describe(panestest::expected(color))

// Draws the widget as GTK does into an image, saves it as build/screenshots/<name>.png, returns it.
inline Cairo::RefPtr<Cairo::ImageSurface> screenshot(Gtk::Widget& widget, const std::string& name) {
    auto image = testsupport::GtkTestDisplay::drawWidget(widget);
    image->write_to_png(testsupport::GtkTestDisplay::screenshotPath(name));
    return image;
}

// A pointer entering the widget's own window, as the X server would report it.
inline void sendEnterNotify(Gtk::Widget& widget) {
    GdkWindow* window = widget.get_window() ? widget.get_window()->gobj() : nullptr;
    if (auto* button = GTK_IS_BUTTON(widget.gobj()) ? GTK_BUTTON(widget.gobj()) : nullptr) {
        window = gtk_button_get_event_window(button);
    }
    ASSERT_NE(window, nullptr);
    GdkEvent* event = gdk_event_new(GDK_ENTER_NOTIFY);
    event->crossing.window = GDK_WINDOW(g_object_ref(window));
    event->crossing.send_event = TRUE;
    event->crossing.x = 5;
    event->crossing.y = 5;
    event->crossing.mode = GDK_CROSSING_NORMAL;
    event->crossing.detail = GDK_NOTIFY_NONLINEAR;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(widget.gobj()), event);
    gdk_event_free(event);
}

// The status texts posted on a centre, with their senders, from any thread.
class StatusTexts {
public:
    explicit StatusTexts(const std::shared_ptr<platform::NotificationCenter>& center) {
        observation_ = center->addObserver(vessamont::kNotificationUpdateStatusLabel, nullptr,
                                           [this](const platform::Notification& n) {
                                               const auto* text = platform::userInfoValue<std::string>(
                                                   n.userInfo, vessamont::kUserInfoStatusLabel);
                                               std::lock_guard lock(mutex_);
                                               texts_.push_back(text != nullptr ? *text : "<no text>");
                                               senders_.push_back(n.object);
                                           });
    }
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::vector<const void*> senders() const {
        std::lock_guard lock(mutex_);
        return senders_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        texts_.clear();
        senders_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<const void*> senders_;
    platform::Observation observation_;
};

} // namespace panestest
