#pragma once
// The small text functions of the whole program, each with one meaning. Case is ASCII case only
// (host names, schemes, tool output keywords): the locale never changes what they do. UTF-8 is
// strict: no overlong forms, no surrogates, nothing beyond U+10FFFF.
#include <string>
#include <string_view>

namespace platform {

class Text {
public:
    // True when `part` stands in `text`; an empty part is never found.
    static bool contains(std::string_view text, std::string_view part);
    // Every occurrence of `what` replaced, left to right; an empty `what` changes nothing.
    static std::string replacingAll(std::string text, std::string_view what, std::string_view with);
    static std::string removingAll(std::string text, std::string_view what) {
        return replacingAll(std::move(text), what, "");
    }

    static std::string lowercased(std::string_view text);
    static bool equalsIgnoringCase(std::string_view a, std::string_view b);
    static bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

    static bool isValidUtf8(std::string_view bytes);
    // The text with every byte that does not start a valid sequence written as U+FFFD.
    static std::string validUtf8(std::string_view bytes);
    // The code points of the text; a byte that does not start a valid sequence is U+FFFD.
    static std::u32string codePoints(std::string_view bytes);
    static std::string utf8(std::u32string_view codePoints);
};

} // namespace platform
