/*
 * Keeps one deadline per watched connection and shuts the socket down from a background thread
 * once it passes. The server's calls move a connection between waiting for a head, with a
 * deadline, and being answered, without one. One mutex guards the map and flags, and the thread
 * sleeps until the earliest deadline or a notification.
 */
#include "Platform/web/ConnectionWatchdog.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

ConnectionWatchdog::ConnectionWatchdog(std::chrono::milliseconds limit) : limit_(limit) {}

ConnectionWatchdog::~ConnectionWatchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& [handle, due] : deadlines_) {
            ::close(handle);
        }
        deadlines_.clear();
    }
    // Joined outside the lock, because run() must take the mutex again to see stopping_.
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Applies to deadlines set from now on; those already in the map stay as they are.
void ConnectionWatchdog::setLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
}

int ConnectionWatchdog::watch(int socket, Clock::time_point acceptedAt) {
    // Both descriptors name the same socket, so a shutdown through the duplicate also ends the
    // server's reads and writes.
    const int handle = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) {
        return -1;
    }
    {
        std::lock_guard lock(mutex_);
        if (closing_) {
            ::shutdown(handle, SHUT_RDWR);
        }
        // Recorded even while closing, so that unwatch() still finds the duplicate and closes it.
        deadlines_[handle] = Watched{acceptedAt + limit_};
        startThreadLocked();
    }
    changed_.notify_all();
    return handle;
}

void ConnectionWatchdog::headComplete(int handle) {
    std::lock_guard lock(mutex_);
    if (auto found = deadlines_.find(handle); found != deadlines_.end()) {
        // No notification is needed: the thread wakes at the old time at the latest, finds no
        // deadline and picks the next one.
        found->second.due.reset();
    }
}

void ConnectionWatchdog::requestEnded(int handle) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = deadlines_.find(handle); found != deadlines_.end()) {
            found->second.due = Clock::now() + limit_;
        }
    }
    changed_.notify_all();
}

void ConnectionWatchdog::unwatch(int handle) {
    std::lock_guard lock(mutex_);
    // An unknown handle, -1 included, does nothing. The number may be reused by the system after
    // this, so it must not be passed in again.
    if (deadlines_.erase(handle) != 0) {
        ::close(handle);
    }
}

void ConnectionWatchdog::shutDownAll() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (const auto& [handle, due] : deadlines_) {
        ::shutdown(handle, SHUT_RDWR);
    }
}

void ConnectionWatchdog::reopen() {
    std::lock_guard lock(mutex_);
    closing_ = false;
}

void ConnectionWatchdog::startThreadLocked() {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
}

void ConnectionWatchdog::run() {
    std::unique_lock lock(mutex_);
    // Each pass recomputes the earliest deadline from the map, so early or spurious wakes do no
    // harm.
    while (!stopping_) {
        const auto now = Clock::now();
        std::optional<Clock::time_point> next;
        for (auto& [handle, watched] : deadlines_) {
            auto& due = watched.due;
            if (!due) {
                continue;
            }
            if (*due <= now) {
                ::shutdown(handle, SHUT_RDWR); // the server's read ends; it closes and unwatches
                // Cleared so that later passes do not shut the same connection down again while it
                // waits for unwatch().
                due.reset();
            } else if (!next || *due < *next) {
                next = due;
            }
        }
        if (next) {
            changed_.wait_until(lock, *next);
        } else {
            changed_.wait(lock);
        }
    }
}

} // namespace platform
