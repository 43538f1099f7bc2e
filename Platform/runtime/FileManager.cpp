/*
 * Reads, writes, queries and removes files by path through POSIX calls and std::filesystem,
 * keeping no state between calls. The writers differ in what happens to a file already at the
 * path: the in-place ones change its content, createFile unlinks it first, and writeAtomically
 * prepares a temporary file and renames it over the target, so a reader opening the path gets the
 * old content or the new. Failures come back as return values. Where errno is turned into text, it
 * has to be read before another call replaces it.
 */
#include "Platform/runtime/FileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/runtime/RegularFile.h"
#include "Platform/runtime/Text.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Writes and closes; a failing close (delayed write error) counts as a failed write.
bool writeAndClose(int fd, std::string_view text) {
    const bool written = RegularFile::writeAll(fd, text);
    // close() may overwrite errno, so the write's own error is kept and put back below; callers
    // such as writeInPlace describe errno after this returns.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written) {
        errno = writeError;
    }
    return written && closed;
}

std::string describe(const std::string& path, int error) { return "\"" + path + "\": " + std::strerror(error); }

// Mode for a new file: what open(2) would give with 0666, read without changing the umask
// (umask(2) is process-wide and would race with other threads).
mode_t newFileMode() {
    // Applies when the status file cannot be opened or has no Umask line; new files then get 0644.
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned int value = 0;
            // The field is octal: a line with 0027 gives mask 027, and 0666 & ~027 is 0640.
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(f);
    }
    return static_cast<mode_t>(0666 & ~mask);
}

// Textual only: "a.txt" gives ".", "/a" gives "/", and "/x/y" gives "/x".
std::string parentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// Reads until read() reports the end instead of relying on the file's size, so files that report
// size 0, as under /proc, are read too. An empty file gives an empty string, not nullopt. An
// interrupted read is retried; any other error discards what was read so far.
std::optional<std::string> FileManager::readBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt; // also a folder: EISDIR
        }
    }
    ::close(fd);
    return data;
}

std::optional<std::string> FileManager::readUtf8(const std::string& path) {
    auto data = readBytes(path);
    if (!data || !Text::isValidUtf8(*data)) {
        return std::nullopt;
    }
    return data;
}

std::optional<std::string> FileManager::writeInPlace(const std::string& path, std::string_view text) {
    // O_TRUNC empties the file before the first byte is written, so a failed write does not bring
    // the old content back. An existing file keeps its inode and mode; 0666, reduced by the umask,
    // applies only when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || !writeAndClose(fd, text)) {
        return describe(path, errno);
    }
    return std::nullopt;
}

bool FileManager::appendInPlace(const std::string& path, std::string_view text) {
    // Without O_CREAT a missing file makes the open fail; O_APPEND places each write at the file's
    // current end.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return fd >= 0 && writeAndClose(fd, text);
}

bool FileManager::createFile(const std::string& path, std::string_view text) {
    // Unlinking first means other hard links to the old file, or the target of a symbolic link,
    // keep their content. A path with nothing there is fine; any other failure stops before
    // anything is written.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd >= 0 && writeAndClose(fd, text);
}

bool FileManager::writeAtomically(const std::string& path, std::string_view text) {
    struct stat existing {};
    // An existing file's permissions carry over, since the rename puts a new inode in place. stat
    // follows links, so a link at the path supplies its target's mode; 07777 strips the file type
    // bits.
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode();
    return writeAtomically(path, text, mode);
}

bool FileManager::writeAtomically(const std::string& path, std::string_view text, unsigned mode) {
    // The temporary lies in the target's folder because rename cannot cross filesystems. mkostemp
    // fills in the X characters within this string, which then holds the real name for the rename
    // or the cleanup.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // fchmod sets the exact mode, unaffected by the umask, where mkostemp created the file as
    // 0600. The data is synced before the rename, so that after a crash the target name does not
    // lead to unwritten content.
    bool ok = ::fchmod(fd, mode) == 0 && RegularFile::writeAll(fd, text) && ::fsync(fd) == 0;
    // close() stands first so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dir = ::open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here does not change the result: the new file is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool FileManager::exists(const std::string& path) {
    struct stat st {};
    // Links are followed, so a link whose target is gone counts as not existing.
    return ::stat(path.c_str(), &st) == 0;
}

bool FileManager::isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileManager::isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

RemoveOutcome FileManager::removeItem(const std::string& path) {
    RemoveOutcome outcome;
    struct stat st {};
    // lstat looks at the link itself, so a dangling link is still found and removed.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            outcome.missing = true;
        } else {
            outcome.error = describe(path, errno);
        }
        return outcome;
    }
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) {
        outcome.error = describe(path, ec.value());
    } else {
        outcome.removed = true;
    }
    return outcome;
}
bool FileManager::createDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // The answer comes from the final state, not from ec, so a folder that was already there
    // counts as success.
    return isDirectory(path);
}

std::vector<std::string> FileManager::listDirectory(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    // An error on opening or advancing ends the loop without being reported: a missing folder
    // gives an empty list, and a failure midway keeps the names gathered so far.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<FileIdentity> FileManager::identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // The seconds are widened before multiplying: 2 s and 5 ns become 2000000005.
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

} // namespace platform
