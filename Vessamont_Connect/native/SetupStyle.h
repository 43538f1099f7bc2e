#pragma once
// The palette colours the set-up screens give single widgets (a label's text, a field's or a
// cell's background), each through a style of its own that outranks the theme.
#include <gtkmm/widget.h>

#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

class SetupStyle {
public:
    SetupStyle() = delete;

    static void setTextColor(Gtk::Widget& widget, const Color& color);
    static void setBackgroundColor(Gtk::Widget& widget, const Color& color);
    // The size every set-up scene asks for (that of the home view).
    static constexpr int kSceneWidth = 420;
    static constexpr int kSceneHeight = 620;
};

} // namespace vessamont
