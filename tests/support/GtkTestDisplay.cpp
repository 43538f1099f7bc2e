#include "support/GtkTestDisplay.h"

#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/MainLoop.h"
#include "support/PrivateDisplay.h"

namespace testsupport {
namespace {

PrivateDisplay* display = nullptr; // lives as long as the process
bool started = false;
bool attempted = false;

int toEightBit(double component) {
    // Cairo keeps solid colours as 16-bit values and hands the top 8 bits to the surface.
    const int shortValue = static_cast<int>(component * 65535.0 + 0.5);
    return shortValue >> 8;
}

} // namespace

std::string describe(const Rgb& rgb) {
    return "(" + std::to_string(rgb.red) + ", " + std::to_string(rgb.green) + ", " + std::to_string(rgb.blue) + ")";
}

Rgb eightBit(double red, double green, double blue) { return {toEightBit(red), toEightBit(green), toEightBit(blue)}; }

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

bool GtkTestDisplay::start() {
    if (attempted) {
        return started;
    }
    attempted = true;
    // A death test's child (the test program run again) uses the display its parent made and still
    // holds: an X server of its own would take seconds per death statement.
    const char* inherited = std::getenv("DISPLAY");
    if (GTEST_FLAG_GET(internal_run_death_test).empty() || inherited == nullptr || *inherited == '\0') {
        display = PrivateDisplay::start().release();
        if (display == nullptr) {
            return false;
        }
        setenv("DISPLAY", display->name().c_str(), 1);
    }
    setenv("GDK_BACKEND", "x11", 1);
    if (!gtk_init_check(nullptr, nullptr)) {
        return false;
    }
    Gtk::Main::init_gtkmm_internals();
    started = true;
    return true;
}

const std::string& GtkTestDisplay::name() {
    static const std::string none;
    return display != nullptr ? display->name() : none;
}

bool GtkTestDisplay::waitForDraw(Gtk::Window& window) {
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
    if (gdkWindow == nullptr) {
        return false;
    }
    // A frame drawn after this point holds everything queued before it.
    bool drawn = false;
    auto connection = window.signal_draw().connect(
        [&drawn](const Cairo::RefPtr<Cairo::Context>&) {
            drawn = true;
            return false;
        },
        true);
    gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
    const bool ok = runMainUntil([&] { return drawn; }, std::chrono::seconds(10));
    connection.disconnect();
    runMainUntilIdle();
    gdk_display_sync(gdk_window_get_display(gdkWindow));
    return ok;
}

bool GtkTestDisplay::showAndWaitForDraw(Gtk::Window& window) {
    window.show_all();
    window.present();
    if (!runMainUntil([&] { return window.get_mapped() && window.get_window(); }, std::chrono::seconds(10))) {
        return false;
    }
    return waitForDraw(window);
}

namespace {

// The widget's point (x, y) in its top-level window, and that window.
struct WindowPoint {
    GdkWindow* window = nullptr;
    int x = 0;
    int y = 0;
};
WindowPoint inToplevel(Gtk::Widget& widget, int x, int y) {
    GtkWidget* raw = GTK_WIDGET(widget.gobj());
    GtkWidget* toplevel = gtk_widget_get_toplevel(raw);
    WindowPoint point;
    gtk_widget_translate_coordinates(raw, toplevel, x, y, &point.x, &point.y);
    point.window = gtk_widget_get_window(toplevel);
    return point;
}

} // namespace

XPoint GtkTestDisplay::screenPoint(Gtk::Widget& widget, int x, int y) {
    const WindowPoint point = inToplevel(widget, x, y);
    int ox = 0;
    int oy = 0;
    gdk_window_get_origin(point.window, &ox, &oy);
    const int scale = gdk_window_get_scale_factor(point.window);
    return {(ox + point.x) * scale, (oy + point.y) * scale};
}

XPoint GtkTestDisplay::screenCentre(Gtk::Widget& widget) {
    return screenPoint(widget, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2);
}

Rgb GtkTestDisplay::screenPixel(Gtk::Widget& widget, int x, int y) {
    const WindowPoint point = inToplevel(widget, x, y);
    // At scale 2 this is the point's 2x2 pixels; the first stands for it.
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
        gdk_pixbuf_get_from_window(point.window, point.x, point.y, 1, 1), g_object_unref);
    if (!pixbuf) {
        return {-1, -1, -1};
    }
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf.get());
    return {p[0], p[1], p[2]};
}

Cairo::RefPtr<Cairo::ImageSurface> GtkTestDisplay::drawWidget(Gtk::Widget& widget) {
    const int scale = std::max(1, widget.get_scale_factor());
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, widget.get_allocated_width() * scale,
                                               widget.get_allocated_height() * scale);
    cairo_surface_set_device_scale(surface->cobj(), scale, scale);
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(widget.gobj()), cr->cobj());
    surface->flush();
    return surface;
}

Rgb GtkTestDisplay::pixel(const Cairo::RefPtr<Cairo::ImageSurface>& image, int x, int y) {
    double xScale = 1;
    double yScale = 1;
    cairo_surface_get_device_scale(image->cobj(), &xScale, &yScale);
    x = static_cast<int>(x * xScale);
    y = static_cast<int>(y * yScale);
    const unsigned char* row = image->get_data() + static_cast<std::ptrdiff_t>(y) * image->get_stride();
    const auto* p = reinterpret_cast<const std::uint32_t*>(row) + x;
    return {static_cast<int>((*p >> 16) & 0xff), static_cast<int>((*p >> 8) & 0xff), static_cast<int>(*p & 0xff)};
}

void GtkTestDisplay::saveScreenshot(Gtk::Window& window, const std::string& name) {
    GdkWindow* gdkWindow = window.get_window() ? window.get_window()->gobj() : nullptr;
    if (gdkWindow == nullptr) {
        return;
    }
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
        gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow),
                                   gdk_window_get_height(gdkWindow)),
        g_object_unref);
    if (!pixbuf) {
        return;
    }
    gdk_pixbuf_save(pixbuf.get(), screenshotPath(name).c_str(), "png", nullptr, nullptr);
}

std::string GtkTestDisplay::screenshotPath(const std::string& name) {
    const std::string folder = std::string(VESSAMONT_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    const int scale = PrivateDisplay::scale();
    return folder + "/" + name + (scale > 1 ? "-scale" + std::to_string(scale) : std::string()) + ".png";
}

} // namespace testsupport
