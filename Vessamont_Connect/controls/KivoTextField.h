#pragma once
// A text field that looks as the theme draws it; it exists so that screens can name the kit's field.
#include <gtkmm/entry.h>

namespace vessamont {

class KivoTextField : public Gtk::Entry {
public:
    KivoTextField();
};

} // namespace vessamont
