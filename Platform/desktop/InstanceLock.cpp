/*
 * Takes a non-blocking exclusive flock on a per-identifier file and ties it to the life of one
 * descriptor. The outcome has three forms: held, held elsewhere, or neither when no lock could be
 * tried or taken for another reason. The file itself stays on disk; the lock on it is what counts.
 */
#include "Platform/desktop/InstanceLock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// $XDG_RUNTIME_DIR, else /tmp/<identifier>-<uid>, made private to the user; empty when the folder
// in /tmp is not the user's own (someone else made it first).
std::string runtimeFolder(const std::string& identifier) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return runtime;
    }
    const uid_t uid = ::geteuid();
    const std::string folder = "/tmp/" + identifier + "-" + std::to_string(uid);
    // An existing folder is normal from the second start on; whether it can be used is decided
    // below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link fails the folder test. Mode 0755 & 077
    // leaves 055 and is refused, while 0700 leaves 0.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
        std::fprintf(stderr, "InstanceLock: %s is not a private folder of this user\n", folder.c_str());
        return {};
    }
    return folder;
}

// Keeps the identifier one path component: "a/b" becomes "a_b".
std::string fileName(std::string identifier) {
    for (char& c : identifier) {
        if (c == '/') {
            c = '_';
        }
    }
    return identifier;
}

} // namespace

InstanceLock InstanceLock::acquire(const std::string& identifier) {
    const std::string name = fileName(identifier);
    const std::string folder = runtimeFolder(name);
    if (folder.empty()) {
        return InstanceLock({}, -1, false);
    }
    std::string path = folder + "/" + name + ".lock";
    // O_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise go on
    // holding the lock after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "InstanceLock: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return InstanceLock(std::move(path), -1, false);
    }
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        // errno is read before close(), which may overwrite it.
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return InstanceLock(std::move(path), -1, busy);
    }
    return InstanceLock(std::move(path), fd, false);
}

// The source is left with -1, so its destructor cannot close the descriptor and drop the lock.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), heldElsewhere_(other.heldElsewhere_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        heldElsewhere_ = other.heldElsewhere_;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace platform
