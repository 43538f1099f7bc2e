#pragma once
// A tab view filled with the panel grey (gray22), its tab bar included, under the tabs' content.
#include <gtkmm/notebook.h>

namespace vessamont {

class KivoTabView : public Gtk::Notebook {
public:
    KivoTabView();
};

} // namespace vessamont
