/*
 * Stacks the given buttons in a vertical box, then adds the outer margins at the top and bottom.
 */
#include "Vessamont_Connect/controls/ButtonColumn.h"

namespace vessamont {

void ButtonColumn::layOut(Gtk::Box& view, std::initializer_list<KivoButton*> buttons) {
    view.set_orientation(Gtk::ORIENTATION_VERTICAL);
    view.set_spacing(10);
    for (KivoButton* button : buttons) {
        button->set_size_request(240, 32);
        button->set_halign(Gtk::ALIGN_CENTER);
        button->set_margin_start(20);
        button->set_margin_end(20);
        view.pack_start(*button, Gtk::PACK_SHRINK);
    }
    // Takes all the box's children, not just the buttons passed, so anything packed earlier can
    // receive the top margin.
    if (auto children = view.get_children(); !children.empty()) {
        children.front()->set_margin_top(20);
        children.back()->set_margin_bottom(20);
    }
}

} // namespace vessamont
