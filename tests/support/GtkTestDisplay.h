#pragma once
// Drawing tests: GTK on a private X server of the test process, and the pixels that GTK put on the
// screen (read back from the X server) or draws for a widget into an image.
#include <cstdint>
#include <string>

#include <cairomm/surface.h>

#include "support/XClient.h"

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace testsupport {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};
std::string describe(const Rgb& rgb);
// A colour's components as Cairo stores them in 8 bits (through its 16-bit form).
Rgb eightBit(double red, double green, double blue);
// Within one step per component.
bool near(const Rgb& a, const Rgb& b, int tolerance = 1);

class GtkTestDisplay {
public:
    // Starts this process's own Xvfb and initialises GTK (and gtkmm) on it, once; false when that
    // cannot be done (the caller skips).
    static bool start();
    static const std::string& name(); // ":N"

    // Shows the window and waits until the X server holds its drawn picture.
    static bool showAndWaitForDraw(Gtk::Window& window);
    // Waits until everything queued for drawing on the window has been drawn.
    static bool waitForDraw(Gtk::Window& window);
    // Where (x, y) of the widget's own area lies on the X screen, in the screen's pixels (the
    // widget's points times the scale, GDK_SCALE), for pointing at it with XTest.
    static XPoint screenPoint(Gtk::Widget& widget, int x, int y);
    // The middle of the widget on the X screen.
    static XPoint screenCentre(Gtk::Widget& widget);
    // The pixel at (x, y) of the widget's own area, read from the screen.
    static Rgb screenPixel(Gtk::Widget& widget, int x, int y);
    // The widget drawn by GTK into an image of its allocated size, at the window's scale (the
    // image's device scale).
    static Cairo::RefPtr<Cairo::ImageSurface> drawWidget(Gtk::Widget& widget);
    // The pixel at the point (x, y) of such an image.
    static Rgb pixel(const Cairo::RefPtr<Cairo::ImageSurface>& image, int x, int y);
    // Saves the window's picture from the screen as PNG under build/screenshots/ (for looking at).
    static void saveScreenshot(Gtk::Window& window, const std::string& name);
    // Where a screenshot of this name goes: build/screenshots/<name>.png, <name>-scale2.png at
    // GDK_SCALE=2.
    static std::string screenshotPath(const std::string& name);
};

} // namespace testsupport
