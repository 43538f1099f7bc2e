/*
 * Installs the shared style sheet and tags the box with a class for CSS rules.
 */
#include "Vessamont_Connect/controls/HomeContentView.h"

#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

HomeContentView::HomeContentView() {
    VessaMontColors::installStyleSheet();
    get_style_context()->add_class("home-content-view");
}

} // namespace vessamont
