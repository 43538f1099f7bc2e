/*
 * Fills a viewport through a style class alone; the zero-range adjustments serve until a scrolled
 * window supplies its own.
 */
#include "Vessamont_Connect/controls/KivoClipView.h"

#include <gtkmm/adjustment.h>

#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

KivoClipView::KivoClipView()
    : Gtk::Viewport(Gtk::Adjustment::create(0, 0, 0), Gtk::Adjustment::create(0, 0, 0)) {
    VessaMontColors::installStyleSheet();
    get_style_context()->add_class("kivo-clip-view");
    set_shadow_type(Gtk::SHADOW_NONE);
}

} // namespace vessamont
