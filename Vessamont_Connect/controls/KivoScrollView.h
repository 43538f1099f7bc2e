#pragma once
// A scroll view filled with the deep background (gray09) under its content.
#include <gtkmm/scrolledwindow.h>

namespace vessamont {

class KivoScrollView : public Gtk::ScrolledWindow {
public:
    KivoScrollView();
};

} // namespace vessamont
