#pragma once
// A push button with a 1.5-point border: panel grey (gray22) when idle, accent blue while hovered or while its screen asks for it.
#include "Vessamont_Connect/controls/HoverButton.h"

namespace vessamont {

class KivoButton : public HoverButton {
public:
    KivoButton() : HoverButton(ButtonKind::bordered) {}
    explicit KivoButton(const Glib::ustring& title) : HoverButton(ButtonKind::bordered) { set_label(title); }
};

} // namespace vessamont
