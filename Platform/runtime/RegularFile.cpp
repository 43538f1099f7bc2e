#include "Platform/runtime/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/runtime/Text.h"

namespace platform {
namespace {

constexpr std::size_t kPiece = 1 << 20;

// Reads up to `size` bytes at `offset`; fewer when the file ends first. None on a read error.
std::optional<std::string> readAt(int fd, std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
    bytes.resize(done);
    return bytes;
}

// Where the last UTF-8 sequence of the bytes starts when it is cut short by their end; the size
// when the bytes end on a sequence boundary.
std::size_t completePrefix(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: the lead is further back
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

} // namespace

RegularFile RegularFile::openExisting(const std::string& path) {
    // Looked at first so that a device or a FIFO is never opened at all; the open itself then
    // refuses a link put there in between, and fstat whatever else.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        const int error = errno;
        return RegularFile(error == ENOENT ? Status::missing : Status::failed, -1, error);
    }
    if (!S_ISREG(st.st_mode)) {
        return RegularFile(Status::notRegular, -1, 0);
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return RegularFile(Status::missing, -1, error);
        }
        if (error == ELOOP || error == EISDIR || error == ENXIO) {
            return RegularFile(Status::notRegular, -1, error);
        }
        return RegularFile(Status::failed, -1, error);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return RegularFile(Status::notRegular, -1, 0);
    }
    return RegularFile(Status::opened, fd, 0);
}

std::optional<std::string> RegularFile::createEmpty(const std::string& path, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        return "\"" + path + "\": " + std::strerror(errno);
    }
    // Exactly the mode, whatever the umask took away.
    const bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) {
        return "\"" + path + "\": " + std::strerror(error);
    }
    return std::nullopt;
}

bool RegularFile::replaceWithEmpty(const std::string& path, unsigned mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    return FileManager::writeAtomically(path, "", mode);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : status_(other.status_), fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        status_ = other.status_;
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<FileIdentity> RegularFile::identity() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

unsigned RegularFile::mode() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return 0;
    }
    return static_cast<unsigned>(st.st_mode & 07777);
}

bool RegularFile::restrictToOwner() { return fd_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode() & 0700)) == 0; }

bool RegularFile::isValidUtf8() const {
    if (fd_ < 0) {
        return false;
    }
    std::string pending; // a sequence cut by the end of the last piece
    std::uint64_t offset = 0;
    for (;;) {
        auto piece = readAt(fd_, offset, kPiece);
        if (!piece) {
            return false;
        }
        if (piece->empty()) {
            return Text::isValidUtf8(pending);
        }
        offset += piece->size();
        pending += *piece;
        const std::size_t whole = completePrefix(pending);
        if (!Text::isValidUtf8(std::string_view(pending).substr(0, whole))) {
            return false;
        }
        pending.erase(0, whole);
    }
}

std::optional<std::string> RegularFile::readTail(std::uint64_t limit) const {
    const auto known = identity();
    if (!known) {
        return std::nullopt;
    }
    if (known->size <= limit) {
        return readAt(fd_, 0, static_cast<std::size_t>(known->size));
    }
    // One byte more than the limit: when it is a line feed, the tail starts right at a line.
    const std::uint64_t start = known->size - limit - 1;
    auto bytes = readAt(fd_, start, static_cast<std::size_t>(limit + 1));
    if (!bytes) {
        return std::nullopt;
    }
    const auto lineFeed = bytes->find('\n');
    if (lineFeed == std::string::npos) {
        return std::string(); // one line longer than the limit: no line starts within it
    }
    bytes->erase(0, lineFeed + 1);
    return bytes;
}

bool RegularFile::writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RegularFile::append(std::string_view text) { return fd_ >= 0 && writeAll(fd_, text); }

} // namespace platform
