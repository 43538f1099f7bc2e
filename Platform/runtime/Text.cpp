/*
 * Searches, replaces and compares text by bytes, and converts between UTF-8 and code points.
 * Validation and decoding both rest on sequenceAt, which judges one sequence at the front of the
 * bytes, so they agree on what is valid. Repairing text is a decode followed by an encode, with
 * the replacement character put in on the way. The functions keep no state between calls.
 */
#include "Platform/runtime/Text.h"

#include <algorithm>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the valid UTF-8 sequence at the start of the bytes, with its code point; 0 when
// none starts there.
std::size_t sequenceAt(std::string_view bytes, char32_t& cp) {
    // Needs at least one byte; both callers loop only while bytes remain.
    const auto c = static_cast<unsigned char>(bytes.front());
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t length;
    // The smallest code point that needs this length. C0 AF decodes to 0x2F, below 0x80, and is
    // therefore refused as overlong.
    char32_t minimum;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        cp = c & 0x07;
    } else {
        return 0; // a continuation byte without a lead, or 0xF8..0xFF
    }
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0; // overlong, beyond Unicode, or a surrogate
    }
    return length;
}

// The reverse of sequenceAt: 0xE9 is written as C3 A9. The code point is not checked here, so
// surrogates and values beyond Unicode must be kept out by the caller.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

bool Text::contains(std::string_view text, std::string_view part) {
    return !part.empty() && text.find(part) != std::string_view::npos;
}

std::string Text::replacingAll(std::string text, std::string_view what, std::string_view with) {
    if (what.empty()) {
        return text;
    }
    // The search goes on behind the inserted text, so a replacement that contains `what` is not
    // replaced again: "a" to "aa" turns "aba" into "aabaa" and ends.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

std::string Text::lowercased(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte sequences lie outside A to Z and stay as they are.
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

bool Text::equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because std::equal reads as many bytes from `b` as `a`
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool Text::startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool Text::isValidUtf8(std::string_view bytes) {
    char32_t cp = 0;
    while (!bytes.empty()) {
        const std::size_t length = sequenceAt(bytes, cp);
        if (length == 0) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

std::string Text::validUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    return utf8(codePoints(bytes));
}

std::u32string Text::codePoints(std::string_view bytes) {
    std::u32string out;
    // Each code point uses up at least one byte, so this is always enough room.
    out.reserve(bytes.size());
    char32_t cp = 0;
    while (!bytes.empty()) {
        const std::size_t length = sequenceAt(bytes, cp);
        out.push_back(length == 0 ? kReplacement : cp);
        // After a bad byte only that byte is skipped, so the next one gets its own try: E2 82 41
        // gives two replacement characters and then "A".
        bytes.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}

std::string Text::utf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (const char32_t cp : codePoints) {
        appendUtf8(out, cp);
    }
    return out;
}

} // namespace platform
