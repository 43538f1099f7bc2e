/*
 * Writes and removes files through system calls and turns failures into text made of the quoted
 * path and the system's error message.
 */
#include "Platform/FileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {

std::string describe(const std::string& path, int error) {
    return "\"" + path + "\": " + std::strerror(error);
}

} // namespace

std::optional<std::string> FileWriter::writeInPlace(const std::string& path, std::string_view text) {
    // The mode counts only for a newly created file and is reduced by the umask; an existing file
    // keeps its permissions.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return describe(path, errno);
    }
    std::size_t written = 0;
    while (written < text.size()) {
        // A write may take fewer bytes than asked: if 4 of 10 go out, the next round starts at
        // offset 4 with 6 left.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved first because close can overwrite errno.
            const int error = errno;
            ::close(fd);
            return describe(path, error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        return describe(path, errno);
    }
    return std::nullopt;
}

RemoveOutcome FileWriter::removeItem(const std::string& path) {
    RemoveOutcome outcome;
    std::error_code ec;
    // A missing item gives false without an error, which is reported below as missing.
    const bool removed = std::filesystem::remove(path, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) {
            outcome.missing = true;
        } else {
            outcome.error = describe(path, ec.value());
        }
        return outcome;
    }
    outcome.removed = removed;
    outcome.missing = !removed;
    return outcome;
}

} // namespace platform
