/*
 * Paints a list of rectangles in order, so later steps cover earlier ones.
 */
#include "Vessamont_Connect/controls/DrawOp.h"

namespace vessamont {

void paint(const Cairo::RefPtr<Cairo::Context>& cr, const DrawOps& ops, double boundsHeight) {
    for (const DrawOp& op : ops) {
        const Rect r = op.rect.flipped(boundsHeight);
        // Saving and restoring around each step keeps its colour and line width from reaching the
        // next.
        cr->save();
        op.color.setSource(cr);
        cr->rectangle(r.x, r.y, r.width, r.height);
        if (op.kind == DrawOp::Kind::fill) {
            cr->fill();
        } else {
            cr->set_line_width(op.lineWidth);
            cr->stroke();
        }
        cr->restore();
    }
}

} // namespace vessamont
