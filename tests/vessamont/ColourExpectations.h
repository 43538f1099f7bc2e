#pragma once
// Compares a pixel read from the screen with one of the palette's colours, within one step of eight
// bits, and says both on a mismatch.
#include <gtest/gtest.h>

#include "Vessamont_Connect/controls/VessaMontColors.h"
#include "support/GtkTestDisplay.h"

namespace testsupport {

inline Rgb expected(const vessamont::Color& color) { return eightBit(color.red, color.green, color.blue); }

} // namespace testsupport

#define EXPECT_COLOR(actual, color)                                                                  \
    EXPECT_TRUE(testsupport::near((actual), testsupport::expected(color)))                           \
        << "saw " << testsupport::describe(actual) << ", wanted " << testsupport::describe(testsupport::expected(color))
