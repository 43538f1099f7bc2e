/*
 * Tags an entry with a class for which the kit's stylesheet has no rule.
 */
#include "Vessamont_Connect/controls/KivoTextField.h"

#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

KivoTextField::KivoTextField() {
    VessaMontColors::installStyleSheet();
    get_style_context()->add_class("kivo-text-field");
}

} // namespace vessamont
