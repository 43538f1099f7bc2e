/*
 * Wraps text in single quotes for a POSIX shell: a'b becomes 'a'\''b', and empty text becomes ''.
 */
#include "Platform/system/ShellQuote.h"

namespace platform {

std::string ShellQuote::quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

} // namespace platform
