/*
 * Colours and aligns a button's title through the label inside the button, leaving the text itself
 * alone.
 */
#include "Vessamont_Connect/controls/AttributedTitle.h"

#include <gtkmm/label.h>
#include <pangomm/attributes.h>

namespace vessamont {
namespace {

// Maps 0 to 1 onto the 16-bit range, with 0.5 added to round: 0.5 becomes 32768. The component
// must lie within 0 to 1, or the result does not fit.
guint16 toPango(double component) { return static_cast<guint16>(component * 65535.0 + 0.5); }

} // namespace

void setAttributedTitle(Gtk::Button& button, const Color& color, TitleAlignment alignment) {
    auto* label = dynamic_cast<Gtk::Label*>(button.get_child());
    if (label == nullptr) {
        // A button made without a title holds no label yet; give it one with its (empty) title.
        button.set_label(button.get_label());
        label = dynamic_cast<Gtk::Label*>(button.get_child());
        // Still no label, so the button is left without colour or alignment.
        if (label == nullptr) {
            return;
        }
    }
    Pango::AttrList attributes;
    auto foreground = Pango::Attribute::create_attr_foreground(toPango(color.red), toPango(color.green),
                                                               toPango(color.blue));
    attributes.insert(foreground);
    if (color.alpha < 1.0) {
        auto alpha = Pango::Attribute::create_attr_foreground_alpha(toPango(color.alpha));
        attributes.insert(alpha);
    }
    // Replaces the label's whole attribute list, so repeated calls do not pile up colours.
    label->set_attributes(attributes);
    if (alignment == TitleAlignment::centred) {
        label->set_xalign(0.5);
        label->set_justify(Gtk::JUSTIFY_CENTER);
    } else {
        label->set_xalign(0.0);
        label->set_justify(Gtk::JUSTIFY_LEFT);
    }
}

} // namespace vessamont
