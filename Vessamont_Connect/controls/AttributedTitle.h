#pragma once
// A button's "attributed title": its own title text in a palette colour with an alignment (centred
// for push buttons, left for check boxes, radio buttons and filter buttons).
#include <gtkmm/button.h>

#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

enum class TitleAlignment { centred, left };

void setAttributedTitle(Gtk::Button& button, const Color& color, TitleAlignment alignment);

} // namespace vessamont
