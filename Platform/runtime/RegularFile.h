#pragma once
// An open regular file: never reached through a symbolic link and never waited on (a FIFO, a
// device or a folder at the path is refused, not opened for use). Closed when the object goes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/runtime/FileManager.h"

namespace platform {

class RegularFile {
public:
    enum class Status {
        opened,     // a regular file, ready for use
        missing,    // nothing at the path
        notRegular, // a link, FIFO, socket, device or folder
        failed,     // could not be opened (permissions, descriptors, ...); see error()
    };

    // Writes all of the text to the descriptor, resuming after interrupted writes.
    static bool writeAll(int fd, std::string_view text);

    // Opens an existing file for reading and appending.
    static RegularFile openExisting(const std::string& path);
    // Makes a new empty file with the mode (nothing may be at the path yet; a dangling link counts).
    // None on success, else the error's description for a log line.
    static std::optional<std::string> createEmpty(const std::string& path, unsigned mode);
    // Puts a new empty file with the mode in place of whatever non-folder is at the path (a link is
    // replaced, not followed). False when nothing is there, a folder is there, or it failed.
    static bool replaceWithEmpty(const std::string& path, unsigned mode);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    Status status() const { return status_; }
    int error() const { return error_; }

    std::optional<FileIdentity> identity() const;
    // Permission bits (07777).
    unsigned mode() const;
    bool restrictToOwner();
    // The whole content is strict UTF-8; read in pieces, never held whole.
    bool isValidUtf8() const;
    // The last bytes of the file, at most `limit`, beginning at a line start: the start of the
    // file, or the byte after a line feed. None on a read error.
    std::optional<std::string> readTail(std::uint64_t limit) const;
    bool append(std::string_view text);

private:
    RegularFile(Status status, int fd, int error) : status_(status), fd_(fd), error_(error) {}

    Status status_;
    int fd_;
    int error_;
};

} // namespace platform
