#pragma once
// The border of a hover button, as its layer shows it: corner radius, border width and colour.
#include "Platform/runtime/ProcessInfo.h"
#include "Vessamont_Connect/controls/VessaMontColors.h"

namespace vessamont {

enum class ButtonKind {
    bordered, // KivoButton: grey border when idle, accent blue when hovered
    noBorder, // KivoButtonNoBorder: accent-blue border only when hovered
};

struct ButtonLook {
    double cornerRadius = 0; // 0: the layer's own radius, never changed
    double borderWidth = 0;
    Color borderColor;
    bool operator==(const ButtonLook&) const = default;
};

// Rounded corners (8.0) from system version 10.13 on, compared as (major, minor).
ButtonLook look(ButtonKind kind, bool drawBorder, const platform::OperatingSystemVersion& version);

} // namespace vessamont
