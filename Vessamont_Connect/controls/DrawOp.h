#pragma once
// One step of a themed view's own drawing: a rectangle filled or stroked in a palette colour, in
// the kit's unflipped coordinates (origin at the bottom left). `paint` flips the steps into GTK's
// y-down coordinates; the region GTK asks to redraw only clips them.
#include <vector>

#include <cairomm/context.h>

#include "Vessamont_Connect/controls/Geometry.h"
#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

struct DrawOp {
    enum class Kind { fill, stroke };
    Kind kind = Kind::fill;
    Rect rect;
    Color color;
    double lineWidth = 0; // strokes only
    bool operator==(const DrawOp&) const = default;
};

using DrawOps = std::vector<DrawOp>;

// Paints the steps in order into a context whose origin is the view's top left corner.
void paint(const Cairo::RefPtr<Cairo::Context>& cr, const DrawOps& ops, double boundsHeight);

} // namespace vessamont
