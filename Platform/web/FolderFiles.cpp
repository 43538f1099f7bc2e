#include "Platform/web/FolderFiles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {
namespace {

std::optional<std::string> canonical(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool isInside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder.back() == '/' || path[folder.size()] == '/'));
}

// Non-blocking, so that a FIFO or a device is opened without waiting and then turned away.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

int openBeneath(int folder, const std::string& path) {
    open_how how{};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd;
    do {
        fd = static_cast<int>(::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads the whole regular file into one allocation of its size; a small read past it sees the
// end (or what the file grew by since the stat).
std::optional<std::string> readAll(int fd, const struct stat& info) {
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    for (;;) {
        ssize_t n;
        if (filled < content.size()) {
            n = ::read(fd, content.data() + filled, content.size() - filled);
            if (n > 0) {
                filled += static_cast<std::size_t>(n);
            }
        } else {
            char beyond[4096];
            n = ::read(fd, beyond, sizeof beyond);
            if (n > 0) {
                content.append(beyond, static_cast<std::size_t>(n));
                filled = content.size();
            }
        }
        if (n == 0) {
            content.resize(filled); // shrank since the stat
            return content;
        }
        if (n < 0 && errno != EINTR) {
            return std::nullopt;
        }
    }
}

} // namespace

FolderFiles::FolderFiles(const std::string& folder, std::string indexFilename)
    : folder_(canonical(folder).value_or(folder)), indexFilename_(std::move(indexFilename)) {
    folderDescriptor_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

FolderFiles::~FolderFiles() {
    if (folderDescriptor_ >= 0) {
        ::close(folderDescriptor_);
    }
}

int FolderFiles::openInside(const std::string& path) const {
    const int fd = openBeneath(folderDescriptor_, path.empty() ? "." : path);
    if (fd >= 0 || (errno != EXDEV && errno != ENOSYS && errno != EPERM && errno != ELOOP)) {
        return fd;
    }
    // The kernel refuses what it cannot judge beneath the folder (an absolute link, ".." at the
    // top) or has no such open: resolve the path in full once and check where it leads.
    const auto resolved = canonical(folder_ + "/" + path);
    if (!resolved || !isInside(*resolved, folder_)) {
        errno = ENOENT;
        return -1;
    }
    return ::open(resolved->c_str(), kOpenFlags | O_NOFOLLOW);
}

std::optional<FolderFiles::File> FolderFiles::read(std::string_view path) const {
    if (folderDescriptor_ < 0 || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    File file{std::string(path), {}};
    int fd = openInside(file.name);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        file.name = file.name.empty() || file.name.ends_with('/') ? file.name + indexFilename_
                                                                    : file.name + "/" + indexFilename_;
        fd = openInside(file.name);
        if (fd < 0) {
            return std::nullopt;
        }
        if (::fstat(fd, &info) != 0) {
            info.st_mode = 0;
        }
    }
    std::optional<std::string> content;
    if (S_ISREG(info.st_mode)) {
        content = readAll(fd, info);
    }
    ::close(fd);
    if (!content) {
        return std::nullopt;
    }
    file.content = std::move(*content);
    return file;
}

} // namespace platform
