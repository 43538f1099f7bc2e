#pragma once
// Small restylings that the native screens give the kit's and GTK's own widgets: a label's text
// colour, a widget's own background colour, and the "emphasized" background style of a button's
// cell (no GTK counterpart: the kit's style class, so a stylesheet can tell such buttons apart).
#include <optional>
#include <string>

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

inline constexpr const char* kEmphasizedStyleClass = "kivo-emphasized";

// The label's whole text in the colour (a Pango foreground attribute; other attributes go).
void setTextColor(Gtk::Label& label, const Color& color);
// The label's text colour as its attributes hold it; none when it has no foreground attribute.
std::optional<Color> textColor(const Gtk::Label& label);
// Whether a label's colour (kept in 16 bits) is the palette colour.
bool isTextColor(const std::optional<Color>& actual, const Color& wanted);
// Paints the widget's own background in the colour (over the theme's, for this widget only).
void setBackgroundColor(Gtk::Widget& widget, const Color& color);
void setBackgroundStyleEmphasized(Gtk::Widget& widget);
bool isBackgroundStyleEmphasized(const Gtk::Widget& widget);
// The name assistive technology reads for the widget (a "?" button's title says nothing by itself).
void setAccessibleName(Gtk::Widget& widget, const std::string& name);
std::string accessibleName(Gtk::Widget& widget);

} // namespace vessamont
