#pragma once
// Outside texts (names and values from the network, tool output) written into a log or onto
// standard output: control characters are escaped, so such a text can never start a line of its own.
#include <string>
#include <string_view>

namespace platform {

class PrintableText {
public:
    // LF -> \n, CR -> \r, TAB -> \t, other bytes below 0x20 and DEL -> \xNN; all else unchanged.
    static std::string escapeControlCharacters(std::string_view text);
};

} // namespace platform
