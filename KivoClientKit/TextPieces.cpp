/*
 * Cuts a text at each occurrence of a separator, from left to right and without overlap.
 */
#include "KivoClientKit/TextPieces.h"

#include <algorithm>

namespace kivo {

std::vector<std::string> TextPieces::split(const std::string& text, std::string_view separator) {
    std::vector<std::string> pieces;
    // An empty separator would match at every start without moving on, and the loop would never
    // end.
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        if (end == std::string::npos) {
            // The rest is a piece even when empty: "a," gives "a" and "".
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

std::vector<std::string> TextPieces::nonEmpty(const std::string& text, std::string_view separator) {
    auto pieces = split(text, separator);
    pieces.erase(std::remove(pieces.begin(), pieces.end(), std::string()), pieces.end());
    return pieces;
}

} // namespace kivo
