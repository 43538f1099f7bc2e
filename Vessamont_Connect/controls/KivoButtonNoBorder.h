#pragma once
// A push button whose 1.5-point accent-blue border shows only while hovered (or asked for).
#include "Vessamont_Connect/controls/HoverButton.h"

namespace vessamont {

class KivoButtonNoBorder : public HoverButton {
public:
    KivoButtonNoBorder() : HoverButton(ButtonKind::noBorder) {}
    explicit KivoButtonNoBorder(const Glib::ustring& title) : HoverButton(ButtonKind::noBorder) { set_label(title); }
};

} // namespace vessamont
