/*
 * Tags the notebook with one class, from which the stylesheet's child selectors reach its header
 * and tabs.
 */
#include "Vessamont_Connect/controls/KivoTabView.h"

#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

KivoTabView::KivoTabView() {
    VessaMontColors::installStyleSheet();
    get_style_context()->add_class("kivo-tab-view");
}

} // namespace vessamont
