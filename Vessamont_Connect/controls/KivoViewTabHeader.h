#pragma once
// A tab header: the deep background (gray09) under a panel-grey (gray22) band 13 points high along
// its top edge; its children are drawn over both.
#include <gtkmm/box.h>

#include "Vessamont_Connect/controls/DrawOp.h"

namespace vessamont {

class KivoViewTabHeader : public Gtk::Box {
public:
    KivoViewTabHeader();

    // For these bounds (unflipped): gray22 over the bounds, then gray09 over (x, y, width,
    // height - 13), left out when the header is 13 or less high.
    static DrawOps drawOps(const Rect& bounds);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

} // namespace vessamont
