/*
 * Turns control bytes into visible escapes in one pass over the text, leaving other bytes as they
 * are.
 */
#include "Platform/runtime/PrintableText.h"

#include <array>

namespace platform {

std::string PrintableText::escapeControlCharacters(std::string_view text) {
    static constexpr std::array<char, 16> hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the < 0x20 test,
        // which would escape all non-ASCII UTF-8.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            result += "\\n";
        } else if (byte == '\r') {
            result += "\\r";
        } else if (byte == '\t') {
            result += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            result += "\\x";
            // High half first: 0x1b becomes \x1b.
            result += hex[byte >> 4];
            result += hex[byte & 0x0f];
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace platform
