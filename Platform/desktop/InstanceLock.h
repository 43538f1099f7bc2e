#pragma once
// One running instance per user and identifier, also where there is no session bus to tell: an
// advisory lock on a file in the user's runtime folder ($XDG_RUNTIME_DIR, else a private folder in
// /tmp), held until the process ends.
#include <string>
#include <utility>

namespace platform {

class InstanceLock {
public:
    // Takes the lock when no other process holds it.
    static InstanceLock acquire(const std::string& identifier);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // True when this process holds the lock.
    bool held() const { return fd_ >= 0; }
    // True when another process holds it (false also when no lock file could be had).
    bool heldElsewhere() const { return heldElsewhere_; }
    const std::string& path() const { return path_; }

private:
    InstanceLock(std::string path, int fd, bool heldElsewhere)
        : path_(std::move(path)), fd_(fd), heldElsewhere_(heldElsewhere) {}

    std::string path_;
    int fd_ = -1;
    bool heldElsewhere_ = false;
};

} // namespace platform
