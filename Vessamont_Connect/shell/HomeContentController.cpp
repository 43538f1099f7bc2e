/*
 * Gives the home view its configured minimum size when loaded.
 */
#include "Vessamont_Connect/shell/HomeContentController.h"

namespace vessamont {

Gtk::Widget& HomeContentController::loadView() {
    view_.set_size_request(width_, height_);
    return view_;
}

} // namespace vessamont
