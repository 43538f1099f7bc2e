#pragma once
// The visible part of a scroll view's content, filled with the deep background (gray09) under it.
#include <gtkmm/viewport.h>

namespace vessamont {

class KivoClipView : public Gtk::Viewport {
public:
    KivoClipView();
};

} // namespace vessamont
