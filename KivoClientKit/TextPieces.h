#pragma once
// Splitting of tool output and settings files into pieces, as the engine and the nsmb.conf
// editor read them: every piece kept, empty ones included; a text without the separator is one
// piece.
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class TextPieces {
public:
    static std::vector<std::string> split(const std::string& text, std::string_view separator);
    static std::vector<std::string> split(const std::string& text, char separator) {
        return split(text, std::string_view(&separator, 1));
    }
    // The same without the empty pieces.
    static std::vector<std::string> nonEmpty(const std::string& text, std::string_view separator);
    static std::vector<std::string> nonEmpty(const std::string& text, char separator) {
        return nonEmpty(text, std::string_view(&separator, 1));
    }
};

} // namespace kivo
