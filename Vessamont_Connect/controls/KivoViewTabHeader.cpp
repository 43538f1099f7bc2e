/*
 * Paints two overlapping fills behind a box's children. on_draw hands the allocation to drawOps,
 * where the order matters: the second fill covers all of the first but its top band.
 */
#include "Vessamont_Connect/controls/KivoViewTabHeader.h"

namespace vessamont {
namespace {
constexpr double kBandHeight = 13.0;
} // namespace

KivoViewTabHeader::KivoViewTabHeader() {
    VessaMontColors::installStyleSheet();
    set_app_paintable(true);
}

DrawOps KivoViewTabHeader::drawOps(const Rect& bounds) {
    DrawOps ops{{DrawOp::Kind::fill, bounds, VessaMontColors::gray22(), 0}};
    // At 40 high, gray09 takes y 0 to 27 and gray22 stays visible from 27 to 40.
    if (bounds.height > kBandHeight) {
        ops.push_back({DrawOp::Kind::fill, {bounds.x, bounds.y, bounds.width, bounds.height - kBandHeight},
                       VessaMontColors::gray09(), 0});
    }
    return ops;
}

bool KivoViewTabHeader::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double width = get_allocated_width();
    const double height = get_allocated_height();
    paint(cr, drawOps({0, 0, width, height}), height);
    return Gtk::Box::on_draw(cr);
}

} // namespace vessamont
