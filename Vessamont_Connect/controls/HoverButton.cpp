/*
 * Turns hover events into a drawn border. Entering or leaving sets drawBorder_, and updateLayer
 * then caches a new look in layerLook_ and queues a redraw. on_draw reads only that cached look,
 * so a changed flag stays invisible until updateLayer has run.
 */
#include "Vessamont_Connect/controls/HoverButton.h"

#include <algorithm>
#include <numbers>

namespace vessamont {

HoverButton::HoverButton(ButtonKind kind) : kind_(kind) {
    VessaMontColors::installStyleSheet();
    get_style_context()->add_class("kivo-button");
    layerLook_.borderColor = VessaMontColors::gray22();
}

void HoverButton::updateLayer() {
    layerLook_ = look(kind_, drawBorder_, platform::ProcessInfo::operatingSystemVersion());
    queue_draw();
}

void HoverButton::mouseEntered(const platform::TrackingEvent&) {
    drawBorder_ = true;
    setNeedsDisplay();
}

void HoverButton::mouseExited(const platform::TrackingEvent&) {
    drawBorder_ = false;
    setNeedsDisplay();
}

void HoverButton::addHoverArea() {
    platform::TrackingArea::add(
        *this, std::make_unique<platform::TrackingArea>(
                   platform::TrackingArea::mouseEnteredAndExited | platform::TrackingArea::activeAlways, *this));
}

void HoverButton::on_realize() {
    Gtk::Button::on_realize();
    updateLayer(); // the first display of a layer-backed view
}

bool HoverButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // The base class paints first, so the border lies on top of the button's content.
    const bool handled = Gtk::Button::on_draw(cr);
    const double w = layerLook_.borderWidth;
    if (w <= 0) {
        return handled;
    }
    // A layer border lies inside the bounds; the corner radius is that of its outer edge.
    const double width = get_allocated_width();
    const double height = get_allocated_height();
    // A stroke is centred on its path, so the path is inset by half the line width to keep the
    // outer edge on the bounds.
    const double x = w / 2;
    const double y = w / 2;
    const double pw = std::max(0.0, width - w);
    const double ph = std::max(0.0, height - w);
    // Converts the outer radius to the path's: radius 6 with width 2 gives 5. The upper limit
    // keeps opposite corners from overlapping on a small button.
    const double r = std::clamp(layerLook_.cornerRadius - w / 2, 0.0, std::min(pw, ph) / 2);
    cr->save();
    cr->begin_new_path();
    if (r > 0) {
        constexpr double quarter = std::numbers::pi / 2;
        // Clockwise from the top right, as y points down; cairo joins each arc to the previous one
        // with a straight line, which forms the sides.
        cr->arc(x + pw - r, y + r, r, -quarter, 0);
        cr->arc(x + pw - r, y + ph - r, r, 0, quarter);
        cr->arc(x + r, y + ph - r, r, quarter, 2 * quarter);
        cr->arc(x + r, y + r, r, 2 * quarter, 3 * quarter);
        cr->close_path();
    } else {
        cr->rectangle(x, y, pw, ph);
    }
    layerLook_.borderColor.setSource(cr);
    cr->set_line_width(w);
    cr->stroke();
    cr->restore();
    return handled;
}

} // namespace vessamont
