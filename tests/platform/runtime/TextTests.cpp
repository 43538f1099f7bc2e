/*
 * Checks the text helpers: strict UTF-8 checking and repair, search and replace, ASCII-only case
 * handling, and number parsing. The tests are tables of input and expected result, with no shared
 * state. The UTF-8 helpers are also checked against each other, since repaired text must pass the
 * validity check and survive a round trip through code points.
 */
#include "Platform/runtime/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using platform::Text;

TEST(Text, AcceptsOnlyStrictUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
        const char* what;
    };
    // The valid rows sit right at the limits: U+D7FF and U+E000 enclose the surrogates, and
    // U+10FFFF is the last code point. F4 90 80 80 would be 0x110000, one too far. The NUL row
    // passes its length of 10, as the string would otherwise end at the NUL. "\xC3" and "A" are
    // separate literals because A would be read as another hex digit.
    const std::vector<Case> cases = {
        {"", true, "empty"},
        {"plain ascii\n", true, "ascii"},
        {std::string("nul\0inside", 10), true, "NUL is a character"},
        {"\xC3\xA9", true, "two bytes"},
        {"\xE2\x82\xAC", true, "three bytes"},
        {"\xF0\x9D\x84\x9E", true, "four bytes"},
        {"\xEF\xBF\xBD", true, "U+FFFD"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
        {"\xED\x9F\xBF", true, "U+D7FF"},
        {"\xEE\x80\x80", true, "U+E000"},
        {"\xC0\x80", false, "overlong NUL"},
        {"\xC1\xBF", false, "overlong two bytes"},
        {"\xE0\x80\xAF", false, "overlong slash"},
        {"\xF0\x82\x82\xAC", false, "overlong four bytes"},
        {"\xED\xA0\x80", false, "surrogate D800"},
        {"\xED\xBF\xBF", false, "surrogate DFFF"},
        {"\xF4\x90\x80\x80", false, "beyond U+10FFFF"},
        {"\xF8\x88\x80\x80\x80", false, "five bytes"},
        {"\x80", false, "lone continuation"},
        {"abc\xE2\x82", false, "truncated at end"},
        {"\xC3" "A", false, "missing continuation"},
        {"\xFF", false, "FF"},
        {"\xFE", false, "FE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::isValidUtf8(c.bytes), c.valid) << c.what;
    }
}

TEST(Text, InvalidBytesBecomeOneReplacementEachAndValidTextIsKept) {
    struct Case {
        std::string bytes;
        std::u32string codePoints;
        std::string repaired;
    };
    const std::vector<Case> cases = {
        {"caf\xC3\xA9", U"caf\u00E9", "caf\xC3\xA9"},
        {"\xF0\x9D\x84\x9E!", U"\U0001D11E!", "\xF0\x9D\x84\x9E!"},
        // A lone continuation, a truncated sequence and an overlong form: one U+FFFD a byte.
        {"a\x80" "b", U"a\uFFFDb", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", U"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\x80x", U"\uFFFD\uFFFDx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
        // A surrogate is not a character: its three bytes are three replacements.
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::codePoints(c.bytes), c.codePoints) << c.bytes;
        EXPECT_EQ(Text::validUtf8(c.bytes), c.repaired) << c.bytes;
        EXPECT_TRUE(Text::isValidUtf8(Text::validUtf8(c.bytes)));
        // The round trip starts from the repaired text; the original invalid bytes cannot be
        // recovered from U+FFFD.
        EXPECT_EQ(Text::utf8(Text::codePoints(c.repaired)), c.repaired);
    }
}

TEST(Text, SearchAndReplaceTreatAnEmptyPartAsAbsent) {
    EXPECT_TRUE(Text::contains("IP address: 10.0.0.2", "address"));
    EXPECT_FALSE(Text::contains("IP address: 10.0.0.2", "Address"));
    // This differs from std::string::find, which finds an empty part at position 0. For replacing,
    // the same rule leaves the text unchanged.
    EXPECT_FALSE(Text::contains("anything", ""));
    EXPECT_FALSE(Text::contains("", ""));
    EXPECT_EQ(Text::removingAll("<a,b>,<c>", ","), "<ab><c>");
    // The replacement contains the searched text, so searching it again would find a match each
    // time and not come to an end.
    EXPECT_EQ(Text::replacingAll("a, b, c", ", ", ", , "), "a, , b, , c") << "a replacement is not searched again";
    // Matches do not overlap: they are taken at 0 and 2, and nothing is left.
    EXPECT_EQ(Text::removingAll("aaaa", "aa"), "");
    EXPECT_EQ(Text::replacingAll("text", "", "x"), "text");
}

TEST(Text, CaseIsAsciiCaseOnly) {
    EXPECT_EQ(Text::lowercased("MacBook PRO-10G"), "macbook pro-10g");
    // Bytes above ASCII stay as they are, whatever the locale: "\xC3\x89" is É.
    EXPECT_EQ(Text::lowercased("\xC3\x89T\xC9"), "\xC3\x89t\xC9");
    EXPECT_TRUE(Text::equalsIgnoringCase("Vessamont-Laptop", "vessamont-LAPTOP"));
    EXPECT_FALSE(Text::equalsIgnoringCase("vessamont", "vessamonts"));
    // The last bytes, A9 and 89, differ by 0x20 just as "a" and "A" do, so clearing that bit
    // without first checking for a letter would wrongly make them equal.
    EXPECT_FALSE(Text::equalsIgnoringCase("\xC3\xA9", "\xC3\x89"));
    EXPECT_TRUE(Text::startsWithIgnoringCase("HTTPS://host", "https:"));
    EXPECT_FALSE(Text::startsWithIgnoringCase("http", "https"));
}

TEST(Text, NumbersAreTheWholeTextOrNone) {
    struct Case {
        std::string_view text;
        std::optional<int> number;        // Text::number<int>
        std::optional<int> signedInteger; // Text::signedInteger<int>
    };
    // The two functions differ only on a leading plus, which signedInteger accepts once. Blanks, a
    // line feed or letters anywhere make the whole text no number; no leading part such as the 4
    // of "4x" is returned.
    const Case cases[] = {
        {"42", 42, 42},
        {"-42", -42, -42},
        {"+42", std::nullopt, 42},
        {"+-42", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" 42", std::nullopt, std::nullopt},
        {"42 ", std::nullopt, std::nullopt},
        {"42\n", std::nullopt, std::nullopt},
        {"4x", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", std::nullopt, std::nullopt}, // does not fit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::number<int>(c.text), c.number) << c.text;
        EXPECT_EQ(Text::signedInteger<int>(c.text), c.signedInteger) << c.text;
    }
    // Other bases and types.
    EXPECT_EQ(Text::number<unsigned>("fF", 16), 255u);
    // A minus is refused for an unsigned type instead of wrapping round to a huge value.
    EXPECT_EQ(Text::number<unsigned>("-1"), std::nullopt);
    // 256 is one more than the type holds and must not be cut down to 0.
    EXPECT_EQ(Text::number<unsigned char>("256"), std::nullopt);
    // An exact comparison is fine here: both sides are the same decimal rounded to the nearest
    // double.
    EXPECT_EQ(Text::number<double>("0.321"), 0.321);
    EXPECT_EQ(Text::number<double>("0.321 ms"), std::nullopt);
    EXPECT_EQ(Text::number<double>(""), std::nullopt);
}
