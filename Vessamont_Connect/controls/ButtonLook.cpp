/*
 * Works out a button's border from its kind, the hover flag and the system version, keeping no
 * state of its own.
 */
#include "Vessamont_Connect/controls/ButtonLook.h"

namespace vessamont {
namespace {
constexpr double kCornerRadius = 8.0;
constexpr double kBorderWidth = 1.5;
} // namespace

ButtonLook look(ButtonKind kind, bool drawBorder, const platform::OperatingSystemVersion& version) {
    ButtonLook result;
    if (version.atLeast(10, 13)) {
        result.cornerRadius = kCornerRadius;
    }
    if (drawBorder) {
        result.borderColor = VessaMontColors::accentBlue();
        result.borderWidth = kBorderWidth;
    } else {
        result.borderColor = VessaMontColors::gray22();
        // An idle borderless button still carries the grey colour, but with width 0.
        result.borderWidth = kind == ButtonKind::bordered ? kBorderWidth : 0.0;
    }
    return result;
}

} // namespace vessamont
