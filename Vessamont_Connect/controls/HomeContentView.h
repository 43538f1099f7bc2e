#pragma once
// The main window's content: a view filled with the deep background (gray09) under its children.
#include <gtkmm/box.h>

namespace vessamont {

class HomeContentView : public Gtk::Box {
public:
    HomeContentView();
};

} // namespace vessamont
