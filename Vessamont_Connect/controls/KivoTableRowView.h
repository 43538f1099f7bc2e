#pragma once
// A table row whose selection is a flat accent-blue fill in place of the theme's highlight, unless
// the table's selection highlight style is none.
#include <gtkmm/listboxrow.h>

#include "Vessamont_Connect/controls/DrawOp.h"

namespace vessamont {

enum class SelectionHighlightStyle { none = -1, regular = 0, sourceList = 1 };

class KivoTableRowView : public Gtk::ListBoxRow {
public:
    KivoTableRowView();

    // Set by the table that holds the row.
    SelectionHighlightStyle selectionHighlightStyle() const { return selectionHighlightStyle_; }
    void setSelectionHighlightStyle(SelectionHighlightStyle style);

    // The selection drawing for the rectangle R: nothing for the style none, else R in accent blue.
    static DrawOps drawSelectionOps(SelectionHighlightStyle style, const Rect& r);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    SelectionHighlightStyle selectionHighlightStyle_ = SelectionHighlightStyle::regular;
};

} // namespace vessamont
