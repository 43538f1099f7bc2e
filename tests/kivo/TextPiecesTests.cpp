/*
 * Checks that split cuts a text at each separator and keeps the empty pieces, while nonEmpty gives
 * the same pieces in the same order without them.
 */
#include "KivoClientKit/TextPieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kivo::TextPieces;
using Pieces = std::vector<std::string>;

TEST(TextPieces, EveryPieceIsKeptAndNonEmptyDropsOnlyTheEmptyOnes) {
    struct Case {
        std::string text;
        std::string separator;
        Pieces all;
        Pieces nonEmpty;
    };
    // With n separators there are n + 1 pieces: "a\n\nb\n" has three, hence four pieces, two of
    // them empty. An empty text is one empty piece, and an empty separator cuts nothing.
    const std::vector<Case> cases = {
        {"", "\n", {""}, {}},
        {"one", "\n", {"one"}, {"one"}},
        {"a\n\nb\n", "\n", {"a", "", "b", ""}, {"a", "b"}},
        {"\n", "\n", {"", ""}, {}},
        // A separator of several characters, as the hardware-port line is cut.
        {"Ethernet 1KIVODELIMTERenp3s0", "KIVODELIMTER", {"Ethernet 1", "enp3s0"}, {"Ethernet 1", "enp3s0"}},
        {"xKIVODELIMTERKIVODELIMTER", "KIVODELIMTER", {"x", "", ""}, {"x"}},
        {"a b", "", {"a b"}, {"a b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextPieces::split(c.text, std::string_view(c.separator)), c.all) << c.text;
        EXPECT_EQ(TextPieces::nonEmpty(c.text, std::string_view(c.separator)), c.nonEmpty) << c.text;
    }
    EXPECT_EQ(TextPieces::split("a  b", ' '), (Pieces{"a", "", "b"}));
    EXPECT_EQ(TextPieces::nonEmpty("fe80::1%%en0", '%'), (Pieces{"fe80::1", "en0"}));
}
