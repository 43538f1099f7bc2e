/*
 * Fills a box through its style class, with no on_draw of its own.
 */
#include "Vessamont_Connect/controls/KivoView.h"

#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

KivoView::KivoView() {
    VessaMontColors::installStyleSheet();
    get_style_context()->add_class("kivo-view");
}

} // namespace vessamont
