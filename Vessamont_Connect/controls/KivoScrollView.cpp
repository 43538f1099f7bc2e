/*
 * Gives a scrolled window its fill through a style class; the shared stylesheet paints it.
 */
#include "Vessamont_Connect/controls/KivoScrollView.h"

#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

KivoScrollView::KivoScrollView() {
    VessaMontColors::installStyleSheet();
    get_style_context()->add_class("kivo-scroll-view");
}

} // namespace vessamont
