/*
 * Paints a list row's selection itself before the base class draws the row's content. The row's
 * state decides whether drawSelectionOps is asked, and the stored style decides whether it returns
 * a fill.
 */
#include "Vessamont_Connect/controls/KivoTableRowView.h"

namespace vessamont {

KivoTableRowView::KivoTableRowView() {
    VessaMontColors::installStyleSheet();
    get_style_context()->add_class("kivo-table-row-view");
}

void KivoTableRowView::setSelectionHighlightStyle(SelectionHighlightStyle style) {
    selectionHighlightStyle_ = style;
    // The style is read only while drawing, so a change needs a redraw to show.
    queue_draw();
}

DrawOps KivoTableRowView::drawSelectionOps(SelectionHighlightStyle style, const Rect& r) {
    if (style == SelectionHighlightStyle::none) {
        return {};
    }
    return {{DrawOp::Kind::fill, r, VessaMontColors::accentBlue(), 0}};
}

bool KivoTableRowView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (is_selected()) {
        const double width = get_allocated_width();
        const double height = get_allocated_height();
        paint(cr, drawSelectionOps(selectionHighlightStyle_, {0, 0, width, height}), height);
    }
    return Gtk::ListBoxRow::on_draw(cr);
}

} // namespace vessamont
