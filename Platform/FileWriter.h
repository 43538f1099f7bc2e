#pragma once
// File writes and removals that report why they failed, for log lines that carry the platform's
// error description.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct RemoveOutcome {
    bool removed = false;
    bool missing = false;             // nothing was there to remove
    std::optional<std::string> error; // set when the removal failed otherwise
};

class FileWriter {
public:
    // Writes the text straight over the file (created when missing). None on success, else the
    // error's description.
    static std::optional<std::string> writeInPlace(const std::string& path, std::string_view text);
    // Removes a file (or an empty folder).
    static RemoveOutcome removeItem(const std::string& path);
};

} // namespace platform
