#pragma once
// Whole-file helpers. A file is text only when it is strict UTF-8; anything else counts as no text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    // Status-change time in nanoseconds: every write moves it, so a rewrite that keeps the size shows.
    std::int64_t changed = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct RemoveOutcome {
    bool removed = false;
    bool missing = false;             // nothing was there to remove
    std::optional<std::string> error; // set when the removal failed otherwise
};

class FileManager {
public:
    static std::optional<std::string> readBytes(const std::string& path);
    // Whole file as UTF-8 text; none when missing, unreadable or not valid UTF-8.
    static std::optional<std::string> readUtf8(const std::string& path);
    // Overwrites the file in place (no temporary file); creates it when missing. None on success,
    // else the error's description ("\"<path>\": <reason>") for a log line.
    static std::optional<std::string> writeInPlace(const std::string& path, std::string_view text);
    // Appends in place to an existing file; false when missing or on error.
    static bool appendInPlace(const std::string& path, std::string_view text);
    // Makes the file anew (the file manager's create-file: replaces any file there).
    static bool createFile(const std::string& path, std::string_view text);
    // Writes through a temporary file beside the target and a rename.
    static bool writeAtomically(const std::string& path, std::string_view text);
    // The same with a fixed mode for the new file; a link at the path is replaced, not followed.
    static bool writeAtomically(const std::string& path, std::string_view text, unsigned mode);
    static bool exists(const std::string& path);
    static bool isDirectory(const std::string& path);
    // A regular file (links followed) that this process may run.
    static bool isExecutableFile(const std::string& path);
    // Removes what is at the path: a file, a link (not what it names) or an empty folder; a folder
    // that holds anything is an error.
    static RemoveOutcome removeItem(const std::string& path);
    static bool createDirectories(const std::string& path);
    static std::vector<std::string> listDirectory(const std::string& path); // names, sorted
    static std::optional<FileIdentity> identity(const std::string& path);
};

} // namespace platform
