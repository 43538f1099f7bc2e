#pragma once
// Points, sizes and rectangles of the control kit, in points (one pixel on this desktop).
namespace vessamont {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;

    Size size() const { return {width, height}; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    // The same rectangle measured from the top of a space `height` high (GTK's y-down) instead of
    // from its bottom (the kit's unflipped y-up), or back.
    Rect flipped(double spaceHeight) const { return {x, spaceHeight - y - height, width, height}; }
};

} // namespace vessamont
