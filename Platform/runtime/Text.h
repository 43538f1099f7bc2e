#pragma once
// The small text functions of the whole program, each with one meaning. Case is ASCII case only
// (host names, schemes, tool output keywords): the locale never changes what they do. UTF-8 is
// strict: no overlong forms, no surrogates, nothing beyond U+10FFFF.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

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

    // The whole text as a number (integers in the given base): digits only (a minus sign
    // for signed types), nothing before or after them, no blanks, no plus sign; none when the
    // text is empty or the number does not fit the type.
    template <typename Number>
    static std::optional<Number> number(std::string_view text, int base = 10) {
        Number value{};
        const char* const end = text.data() + text.size();
        std::from_chars_result result{};
        if constexpr (std::is_floating_point_v<Number>) {
            (void)base;
            result = std::from_chars(text.data(), end, value);
        } else {
            result = std::from_chars(text.data(), end, value, base);
        }
        if (text.empty() || result.ec != std::errc() || result.ptr != end) {
            return std::nullopt;
        }
        return value;
    }
    // An optional sign, + or -, then decimal digits only: a number as people and tools write it.
    template <typename Number>
    static std::optional<Number> signedInteger(std::string_view text) {
        if (text.starts_with('+')) {
            text.remove_prefix(1);
            if (text.starts_with('-')) {
                return std::nullopt;
            }
        }
        return number<Number>(text);
    }
};

} // namespace platform
