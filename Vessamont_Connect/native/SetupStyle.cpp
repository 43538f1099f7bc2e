#include "Vessamont_Connect/native/SetupStyle.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace vessamont {
namespace {

void addRule(Gtk::Widget& widget, const std::string& declarations) {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data("* { " + declarations + " }");
    // Above the application's own sheet, so a screen's choice wins over the kit's fills.
    widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_USER);
}

} // namespace

void SetupStyle::setTextColor(Gtk::Widget& widget, const Color& color) {
    addRule(widget, "color: " + color.css() + ";");
}

void SetupStyle::setBackgroundColor(Gtk::Widget& widget, const Color& color) {
    addRule(widget, "background-color: " + color.css() + "; background-image: none;");
}

} // namespace vessamont
