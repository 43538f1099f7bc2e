#pragma once
// A plain view filled with the panel grey (gray22) under its children.
#include <gtkmm/box.h>

namespace vessamont {

class KivoView : public Gtk::Box {
public:
    KivoView();
};

} // namespace vessamont
