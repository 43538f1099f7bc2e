#pragma once
// A box framed by a 2-point panel-grey (gray22) outline whose top edge runs 20 points below the
// box's top; the title and content are drawn over it. The theme's own frame is off.
#include <gtkmm/frame.h>

#include "Vessamont_Connect/controls/DrawOp.h"

namespace vessamont {

class KivoBox : public Gtk::Frame {
public:
    KivoBox();

    // The frame for these bounds (unflipped): the outline (x, y, width, height - 20); none when the
    // box is less than 20 high. The region being redrawn only clips it.
    static DrawOps drawOps(const Rect& bounds);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

} // namespace vessamont
