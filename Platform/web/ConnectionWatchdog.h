#pragma once
// Ends connections whose request head does not arrive in time. The limit is a total, counted from
// the connection's accept or from the end of its previous request, not from the last byte read:
// a client sending a byte now and then cannot hold a worker for long. A watched connection keeps a
// duplicate of its descriptor until it is unwatched, so a number the server has closed and the
// system has given to another connection is never shut down by mistake.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

class ConnectionWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConnectionWatchdog(std::chrono::milliseconds limit);
    ~ConnectionWatchdog();
    ConnectionWatchdog(const ConnectionWatchdog&) = delete;
    ConnectionWatchdog& operator=(const ConnectionWatchdog&) = delete;

    void setLimit(std::chrono::milliseconds limit);

    // Watches the socket; its first head is due `limit` after `acceptedAt`. The handle names the
    // connection in the calls below; -1 when the socket cannot be watched.
    int watch(int socket, Clock::time_point acceptedAt);
    // The head arrived: no limit while the request is answered.
    void headComplete(int handle);
    // The answer went out: the next head is due `limit` from now.
    void requestEnded(int handle);
    // Before the server closes the socket.
    void unwatch(int handle);
    // Ends every watched connection now, and every one watched later, until reopen().
    void shutDownAll();
    void reopen();

private:
    void run();
    void startThreadLocked();

    struct Watched {
        std::optional<Clock::time_point> due; // none: the request is being answered
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Watched> deadlines_; // by handle
    std::chrono::milliseconds limit_;
    bool closing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace platform
