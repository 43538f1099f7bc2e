#pragma once
// The dark theme's palette: six colours, each made once on its first read and kept for the life of
// the process. A colour keeps the space its maker named; X11 has one RGB space, so drawing uses the
// components as given. The application stylesheet of the kit is generated from the palette.
#include <string>

#include <cairomm/context.h>
#include <gdkmm/rgba.h>

namespace vessamont {

enum class ColorSpace {
    sRGB,            // sRGB components
    deviceRGB,       // the plain red-green-blue constructor
    calibratedRGB,   // calibrated red-green-blue
    calibratedWhite, // calibrated white (red = green = blue = the white value)
};

struct Color {
    ColorSpace space = ColorSpace::sRGB;
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Color&) const = default;

    static Color sRGB(double r, double g, double b, double a) { return {ColorSpace::sRGB, r, g, b, a}; }
    static Color deviceRGB(double r, double g, double b, double a) { return {ColorSpace::deviceRGB, r, g, b, a}; }
    static Color calibratedRGB(double r, double g, double b, double a) {
        return {ColorSpace::calibratedRGB, r, g, b, a};
    }
    static Color calibratedWhite(double white, double a) {
        return {ColorSpace::calibratedWhite, white, white, white, a};
    }
    // The platform's clear colour.
    static Color clear() { return calibratedWhite(0, 0); }
    static Color black() { return calibratedWhite(0, 1); }

    Gdk::RGBA rgba() const;
    void setSource(const Cairo::RefPtr<Cairo::Context>& cr) const {
        cr->set_source_rgba(red, green, blue, alpha);
    }
    // A CSS colour value with the components as given.
    std::string css() const;
};

class VessaMontColors {
public:
    VessaMontColors() = delete;

    static const Color& gray22();
    static const Color& gray09();
    static const Color& gray50();
    static const Color& gray85();
    static const Color& accentBlue();
    static const Color& gray15();

    // The kit's stylesheet (fills, text colours, theme frames switched off), made once.
    static const std::string& styleSheet();
    // Adds the stylesheet to the default screen once; every kit widget calls it when made.
    // Main thread, with GTK initialised.
    static void installStyleSheet();
};

} // namespace vessamont
