/*
 * Restyles single widgets after they are made. Text colour goes into a Pango attribute with 16
 * bits per channel, so textColor returns a rounded value and isTextColor compares with a
 * tolerance. A background gets a CSS provider on the widget's own style context, and emphasis is a
 * style class that can be read back.
 */
#include "Vessamont_Connect/controls/WidgetStyle.h"

#include <cmath>

#include <gtk/gtk.h>
#include <atkmm/object.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace vessamont {
namespace {

// Rounds to the nearest step: 0.22 gives 14417.7, stored as 14418. The component must lie in 0 to
// 1 for the result to fit.
guint16 toPango(double component) { return static_cast<guint16>(component * 65535.0 + 0.5); }

} // namespace

void setTextColor(Gtk::Label& label, const Color& color) {
    Pango::AttrList attributes;
    auto foreground =
        Pango::Attribute::create_attr_foreground(toPango(color.red), toPango(color.green), toPango(color.blue));
    attributes.insert(foreground);
    label.set_attributes(attributes);
}

std::optional<Color> textColor(const Gtk::Label& label) {
    // The list still belongs to the label and is not freed here; the iterator made from it below
    // must be destroyed.
    PangoAttrList* list = gtk_label_get_attributes(const_cast<GtkLabel*>(label.gobj()));
    if (list == nullptr) {
        return std::nullopt;
    }
    std::optional<Color> found;
    // A new iterator stands at the start of the text, which is enough for an attribute that covers
    // the whole label.
    PangoAttrIterator* iterator = pango_attr_list_get_iterator(list);
    if (auto* attribute = pango_attr_iterator_get(iterator, PANGO_ATTR_FOREGROUND)) {
        const PangoColor& c = reinterpret_cast<PangoAttrColor*>(attribute)->color;
        found = Color::sRGB(c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, 1.0);
    }
    pango_attr_iterator_destroy(iterator);
    return found;
}

// Alpha is not compared, since the attribute does not hold it. For 0.22 the rounding error is
// about 0.000005, within the step of about 0.000015.
bool isTextColor(const std::optional<Color>& actual, const Color& wanted) {
    const double step = 1.0 / 65535.0;
    return actual && std::abs(actual->red - wanted.red) <= step && std::abs(actual->green - wanted.green) <= step &&
           std::abs(actual->blue - wanted.blue) <= step;
}

void setBackgroundColor(Gtk::Widget& widget, const Color& color) {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data("* { background-color: " + color.css() + "; background-image: none; }");
    // One above the application priority, so this rule outranks the kit's screen-wide stylesheet.
    widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

void setBackgroundStyleEmphasized(Gtk::Widget& widget) { widget.get_style_context()->add_class(kEmphasizedStyleClass); }

bool isBackgroundStyleEmphasized(const Gtk::Widget& widget) {
    return const_cast<Gtk::Widget&>(widget).get_style_context()->has_class(kEmphasizedStyleClass);
}

void setAccessibleName(Gtk::Widget& widget, const std::string& name) {
    if (auto accessible = widget.get_accessible(); accessible && accessible->get_name() != name) {
        accessible->set_name(name);
    }
}

std::string accessibleName(Gtk::Widget& widget) {
    auto accessible = widget.get_accessible();
    return accessible ? std::string(accessible->get_name()) : std::string();
}

} // namespace vessamont
