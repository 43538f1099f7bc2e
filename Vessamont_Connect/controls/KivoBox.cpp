/*
 * Draws an outline beneath a Gtk::Frame's title and content. on_draw turns the allocation into a
 * Rect at the origin, drawOps works out the stroke from that alone, and the base class then draws
 * over it.
 */
#include "Vessamont_Connect/controls/KivoBox.h"

namespace vessamont {
namespace {
constexpr double kTitleSpace = 20.0;
constexpr double kFrameWidth = 2.0;
} // namespace

KivoBox::KivoBox() {
    VessaMontColors::installStyleSheet();
    get_style_context()->add_class("kivo-box");
    set_shadow_type(Gtk::SHADOW_NONE);
}

DrawOps KivoBox::drawOps(const Rect& bounds) {
    // A box exactly 20 high passes with an outline of height 0; one 100 high gets y 0 to 80.
    if (bounds.height < kTitleSpace) {
        return {};
    }
    return {{DrawOp::Kind::stroke, {bounds.x, bounds.y, bounds.width, bounds.height - kTitleSpace},
             VessaMontColors::gray22(), kFrameWidth}};
}

bool KivoBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double width = get_allocated_width();
    const double height = get_allocated_height();
    paint(cr, drawOps({0, 0, width, height}), height);
    return Gtk::Frame::on_draw(cr); // title and content over the frame
}

} // namespace vessamont
