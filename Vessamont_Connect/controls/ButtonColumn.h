#pragma once
// The panes' column of same-sized buttons: stacked, centred, 240 × 32 each, 20 points from the
// pane's edges (margins on the buttons, so the pane's own fill covers its whole allocation).
#include <initializer_list>

#include <gtkmm/box.h>

#include "Vessamont_Connect/controls/KivoButton.h"

namespace vessamont {

struct ButtonColumn {
    static void layOut(Gtk::Box& view, std::initializer_list<KivoButton*> buttons);
};

} // namespace vessamont
