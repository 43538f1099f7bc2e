#pragma once
// Splitting of tool output and settings files into pieces, as the engine and the nsmb.conf
// editor read them: every piece kept, empty ones included, none when no separator.
#include <string>
#include <vector>

namespace kivo {

class TextPieces {
public:
    static std::vector<std::string> split(const std::string& text, char separator);
};

} // namespace kivo
