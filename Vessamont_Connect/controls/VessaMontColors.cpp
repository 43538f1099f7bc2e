#include "Vessamont_Connect/controls/VessaMontColors.h"

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <cstdio>

namespace vessamont {

Gdk::RGBA Color::rgba() const {
    Gdk::RGBA value;
    value.set_rgba(red, green, blue, alpha);
    return value;
}

std::string Color::css() const {
    char text[96];
    std::snprintf(text, sizeof text, "rgba(%.4f%%, %.4f%%, %.4f%%, %.4f)", red * 100, green * 100, blue * 100,
                  alpha);
    return text;
}

const Color& VessaMontColors::gray22() {
    static const Color color = Color::sRGB(0.22, 0.22, 0.22, 1.0);
    return color;
}

const Color& VessaMontColors::gray09() {
    static const Color color = Color::sRGB(0.09, 0.09, 0.09, 1.0);
    return color;
}

const Color& VessaMontColors::gray50() {
    static const Color color = Color::sRGB(0.5, 0.5, 0.5, 1.0);
    return color;
}

const Color& VessaMontColors::gray85() {
    static const Color color = Color::sRGB(0.85, 0.85, 0.85, 1.0);
    return color;
}

const Color& VessaMontColors::accentBlue() {
    static const Color color = Color::deviceRGB(0.21, 0.62, 0.98, 1.0);
    return color;
}

const Color& VessaMontColors::gray15() {
    static const Color color = Color::deviceRGB(0.15, 0.15, 0.15, 1.0);
    return color;
}

const std::string& VessaMontColors::styleSheet() {
    static const std::string sheet = [] {
        const std::string panel = gray22().css();
        const std::string deep = gray09().css();
        std::string css;
        // Fills: painted under the children, as a view is painted before its subviews.
        css += ".kivo-view, .kivo-tab-view, .kivo-tab-view > header, .kivo-tab-view > stack,"
               " .kivo-tab-view > header > tabs > tab { background-color: " + panel + "; background-image: none; }\n";
        css += ".kivo-tab-view, .kivo-tab-view > header, .kivo-tab-view > stack,"
               " .kivo-tab-view > header > tabs > tab { border: none; box-shadow: none; }\n";
        css += ".kivo-scroll-view, .kivo-clip-view, .home-content-view"
               " { background-color: " + deep + "; background-image: none; }\n";
        // The box draws its own frame; the theme's is off.
        css += ".kivo-box, .kivo-box > border { border: none; box-shadow: none; }\n";
        // A selected row shows the kit's fill only, never the theme's highlight.
        css += ".kivo-table-row-view, .kivo-table-row-view:selected"
               " { background-color: transparent; background-image: none; }\n";
        // The hover buttons draw their own border; the theme's frame, bevel and glow are off.
        css += ".kivo-button, .kivo-button:hover, .kivo-button:active, .kivo-button:checked,"
               " .kivo-button:focus { background-color: transparent; background-image: none; border: none;"
               " box-shadow: none; text-shadow: none; -gtk-icon-shadow: none; }\n";
        // Keyboard focus shows as an accent-blue ring inside the border (GTK draws it only while
        // the keyboard moves focus); every focusable control of the kit gets one.
        const std::string focus = accentBlue().css();
        css += ".kivo-button, .kivo-flip-switch { outline-style: solid; outline-width: 2px; outline-color: " + focus +
               "; outline-offset: -4px; -gtk-outline-radius: 6px; }\n";
        css += ".kivo-flip-switch { outline-offset: -1px; -gtk-outline-radius: 13px; }\n";
        // The selected tab of a tab view is underlined in the accent blue.
        css += ".kivo-tab-view > header > tabs > tab:checked { box-shadow: inset 0 -3px " + focus + "; }\n";
        return css;
    }();
    return sheet;
}

void VessaMontColors::installStyleSheet() {
    static bool installed = false;
    if (installed) {
        return;
    }
    auto screen = Gdk::Screen::get_default();
    if (!screen) {
        return;
    }
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(styleSheet());
    Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

} // namespace vessamont
