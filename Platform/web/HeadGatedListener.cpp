/*
 * Accepts loopback connections and gives a worker thread to one only when a full request head has
 * arrived, so idle or slow clients occupy no worker. The workers share one epoll set: one takes an
 * event, reads what is there, then serves the request, rearms the socket or closes it. One-shot
 * events keep a connection with a single worker at a time, which is why its fields need no lock.
 * The watchdog limits the wait for a head, and open_ owns the connections under mutex_.
 */
#include "Platform/web/HeadGatedListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Platform/web/ConnectionWatchdog.h"

namespace platform {
namespace {

// One-shot: after an event the socket stays silent until rearm(), so two workers cannot hold the
// same connection. EPOLLRDHUP also wakes a worker when the client closes its sending side.
constexpr std::uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
constexpr std::size_t kReadChunk = 16 * 1024;
// The kernel cuts a longer listen queue to the system's largest, its somaxconn setting.
constexpr int kLargestBacklog = std::numeric_limits<int>::max();

int milliseconds(std::chrono::milliseconds timeout) {
    // poll() takes an int, so longer waits are cut to 2147483647 ms, nearly 25 days. A value of -1
    // passes through and waits without limit.
    return timeout.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(timeout.count());
}

bool waitFor(int socket, short events, std::chrono::milliseconds timeout) {
    pollfd entry{socket, events, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, milliseconds(timeout));
        if (n >= 0 || errno != EINTR) {
            // Also true for an error or a hang-up, which the caller's next recv() or send() then
            // reports.
            return n > 0;
        }
    }
}

// Whether the head's blank line has arrived, searching from `from` (the part already searched can
// hold no end but its last bytes).
bool headIsComplete(const std::string& input, std::size_t from) {
    // Accepts "\n\n" and "\n\r\n". In "GET / HTTP/1.1\r\n\r\n" the first newline is at 15,
    // followed by "\r" at 16 and "\n" at 17, so the head is complete.
    for (std::size_t i = from; i < input.size(); ++i) {
        if (input[i] != '\n') {
            continue;
        }
        if (i + 1 < input.size() && input[i + 1] == '\n') {
            return true;
        }
        if (i + 2 < input.size() && input[i + 1] == '\r' && input[i + 2] == '\n') {
            return true;
        }
    }
    return false;
}

} // namespace

HeadGatedListener::Connection::Connection(int socket, int peerPort) : socket_(socket), peerPort_(peerPort) {}

// Serves the bytes gathered with the head first, then the socket. It may return fewer than `size`
// even when more are on their way; 0 is the client's end and -1 an error or a timeout.
ssize_t HeadGatedListener::Connection::read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) {
    if (hasBufferedInput()) {
        const std::size_t n = std::min(size, input_.size() - consumed_);
        std::memcpy(buffer, input_.data() + consumed_, n);
        // Bytes beyond this mark stay in input_, possibly the start of a pipelined request.
        consumed_ += n;
        return static_cast<ssize_t>(n);
    }
    for (;;) {
        const ssize_t n = ::recv(socket_, buffer, size, 0);
        if (n >= 0) {
            return n;
        }
        if (errno == EINTR) {
            continue;
        }
        // The socket is non-blocking, so an empty one is waited for here and then read again.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitReadable(timeout)) {
            return -1;
        }
    }
}

// May send just part of the data, so the caller has to go on from the returned count. -1 is an
// error or a timeout.
ssize_t HeadGatedListener::Connection::write(const char* data, std::size_t size, std::chrono::milliseconds timeout) {
    for (;;) {
        // Without MSG_NOSIGNAL a client that has gone away would raise SIGPIPE, which by default
        // ends the process.
        const ssize_t n = ::send(socket_, data, size, MSG_NOSIGNAL);
        if (n >= 0) {
            return n;
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitWritable(timeout)) {
            return -1;
        }
    }
}

bool HeadGatedListener::Connection::waitReadable(std::chrono::milliseconds timeout) const {
    // Buffered bytes count as readable, because poll() sees only what is still in the kernel.
    return hasBufferedInput() || waitFor(socket_, POLLIN, timeout);
}

bool HeadGatedListener::Connection::waitWritable(std::chrono::milliseconds timeout) const {
    return waitFor(socket_, POLLOUT, timeout);
}

// Zero workers would leave nobody to accept, and a request limit below one has no meaning, so both
// are raised to 1.
HeadGatedListener::HeadGatedListener(Serve serve, Events events, std::chrono::milliseconds headLimit,
                                     std::size_t workers, int requestsPerConnection)
    : serve_(std::move(serve)), events_(std::move(events)), workerCount_(workers == 0 ? 1 : workers),
      requestsPerConnection_(requestsPerConnection < 1 ? 1 : requestsPerConnection),
      watchdog_(std::make_shared<ConnectionWatchdog>(headLimit)) {}

HeadGatedListener::~HeadGatedListener() { stop(); }

void HeadGatedListener::setHeadLimit(std::chrono::milliseconds limit) { watchdog_->setLimit(limit); }

// Returns the port in use, which for port 0 is the one the system picked, or -1 on failure or when
// already started.
int HeadGatedListener::start(int port) {
    if (listening_ >= 0 || port < 0 || port > 65535) {
        return -1;
    }
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening_ < 0) {
        return -1;
    }
    const int yes = 1;
    ::setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Not checked here: the long condition below tests both descriptors, and stop() closes
    // whichever were opened.
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The addresses of listening_ and wake_ serve as tags that work() tells apart from Connection
    // pointers.
    epoll_event listenEvent{EPOLLIN | EPOLLONESHOT, {.ptr = &listening_}};
    epoll_event wakeEvent{EPOLLIN, {.ptr = &wake_}}; // level-triggered: every worker sees it
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_, kLargestBacklog) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || epoll_ < 0 ||
        wake_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listening_, &listenEvent) != 0 ||
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wakeEvent) != 0) {
        stop();
        return -1;
    }
    // An earlier stop() left this flag and the watchdog's closing state set. Both must be cleared
    // before the threads start, or a worker would quit at its first event and new connections
    // would be shut down at once.
    stopping_.store(false);
    watchdog_->reopen();
    for (std::size_t i = 0; i < workerCount_; ++i) {
        workers_.emplace_back([this] { work(); });
    }
    return ntohs(address.sin_port);
}

// The order matters: the flag first, then the shutdown that frees workers stuck in a read or
// write, then the wake-up for those in epoll_wait(), then the join. It must not be called from a
// worker, for example inside serve_, since it would wait for itself. A second call finds nothing
// left to do.
void HeadGatedListener::stop() {
    stopping_.store(true);
    watchdog_->shutDownAll(); // connections being answered end their writes at once
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        // The counter is not read back, so wake_ stays readable until every worker has left.
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
    for (auto& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    // Closed after the join, when no worker can still be using a connection. Swapping them out
    // lets the closed event run without the mutex held.
    std::map<const Connection*, std::unique_ptr<Connection>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(open_);
    }
    for (auto& [key, connection] : left) {
        watchdog_->unwatch(connection->watchHandle_);
        ::close(connection->socket_);
        if (events_.closed) {
            events_.closed();
        }
    }
    // Setting them back to -1 lets start() be called again.
    for (int* descriptor : {&listening_, &epoll_, &wake_}) {
        if (*descriptor >= 0) {
            ::close(*descriptor);
            *descriptor = -1;
        }
    }
}

void HeadGatedListener::work() {
    for (;;) {
        epoll_event event{};
        const int n = ::epoll_wait(epoll_, &event, 1, -1);
        if (n < 0 && errno != EINTR) {
            return;
        }
        if (n <= 0) {
            continue;
        }
        // A connection whose event is dropped here remains in open_, where stop() closes it.
        if (event.data.ptr == &wake_ || stopping_.load()) {
            return;
        }
        if (event.data.ptr == &listening_) {
            // The listening socket is one-shot too, so one worker accepts while the others serve.
            // Clients that arrive before it is armed again are reported once it is.
            acceptAll();
            epoll_event again{EPOLLIN | EPOLLONESHOT, {.ptr = &listening_}};
            ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listening_, &again);
            continue;
        }
        readable(static_cast<Connection*>(event.data.ptr));
    }
}

void HeadGatedListener::acceptAll() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int socket = ::accept4(listening_, reinterpret_cast<sockaddr*>(&peer), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return; // EAGAIN: the queue is empty; anything else (EMFILE): try at the next wake
        }
        const auto acceptedAt = ConnectionWatchdog::Clock::now();
        const int yes = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto connection = std::make_unique<Connection>(socket, ntohs(peer.sin_port));
        Connection* raw = connection.get();
        // Everything about the connection is set up before it joins the epoll set, because another
        // worker may serve and even free it right after that.
        raw->watchHandle_ = watchdog_->watch(socket, acceptedAt);
        if (raw->watchHandle_ < 0) {
            ::close(socket);
            // Neither event is sent for this socket, so opened and closed calls stay in balance.
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            open_.emplace(raw, std::move(connection));
        }
        // Sent before the socket can be served, so opened comes before the matching closed.
        if (events_.opened) {
            events_.opened();
        }
        epoll_event event{kReadEvents, {.ptr = raw}};
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &event) != 0) {
            close(raw);
        }
    }
}

void HeadGatedListener::readable(Connection* connection) {
    // Pairs with the release in rearm(), so this worker sees what the previous one wrote to the
    // connection's fields.
    connection->handOvers_.load(std::memory_order_acquire);
    auto& input = connection->input_;
    // Steps back three bytes because the blank line may be split between reads: with 100 bytes
    // held, the search starts at 97 and finds a "\n\r" whose last "\n" arrives now.
    const std::size_t searchedUpTo = input.size() < 3 ? 0 : input.size() - 3;
    bool complete = false;
    for (;;) {
        char chunk[kReadChunk];
        const ssize_t n = ::recv(connection->socket_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            close(connection); // the client's end, or the watchdog's shutdown
            return;
        }
        if (n < 0) {
            break; // nothing more for now
        }
        input.append(chunk, static_cast<std::size_t>(n));
        complete = headIsComplete(input, searchedUpTo);
        // A chunk that is not full means the socket was drained, which saves another recv(); later
        // bytes raise a new event after rearm().
        if (complete || static_cast<std::size_t>(n) < sizeof chunk || input.size() > kMaximumHeadSize) {
            break;
        }
    }
    // Tested before the size, so a head completed by the chunk that passes kMaximumHeadSize is
    // still served.
    if (complete) {
        serveWhileComplete(connection);
        return;
    }
    if (input.size() > kMaximumHeadSize) {
        // Sent without waiting and its result ignored, as the connection is closed either way.
        static constexpr char kTooLarge[] =
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(connection->socket_, kTooLarge, sizeof kTooLarge - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(connection);
        return;
    }
    if (!rearm(connection)) {
        close(connection);
    }
}

// Answers requests as long as a full head is buffered. serve_ must have read its request to the
// end, because whatever it leaves unread is taken as the start of the next head.
void HeadGatedListener::serveWhileComplete(Connection* connection) {
    for (;;) {
        // Lifts the head deadline first, or the watchdog could cut off a long answer.
        watchdog_->headComplete(connection->watchHandle_);
        ++connection->served_;
        // With a limit of 2, the first request has `last` false and may keep the connection; the
        // second has it true and closes it whatever serve_ returns.
        const bool last = connection->served_ >= requestsPerConnection_;
        const bool keep = serve_(*connection, last) && !last;
        if (!keep || stopping_.load()) {
            close(connection);
            return;
        }
        // Drops the served request and keeps pipelined bytes, which move to the front for the
        // search below.
        connection->input_.erase(0, connection->consumed_);
        connection->consumed_ = 0;
        watchdog_->requestEnded(connection->watchHandle_);
        if (!headIsComplete(connection->input_, 0)) {
            break; // the next head comes later; pipelined ones are answered at once
        }
    }
    if (!rearm(connection)) {
        close(connection);
    }
}

// After this the connection belongs to whichever worker sees it next.
bool HeadGatedListener::rearm(Connection* connection) {
    // Comes before epoll_ctl(), since another worker may start on the connection as soon as that
    // call arms it. If arming fails, the caller still owns the connection and closes it.
    connection->handOvers_.fetch_add(1, std::memory_order_release);
    epoll_event event{kReadEvents, {.ptr = connection}};
    return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, connection->socket_, &event) == 0;
}

// Taking the entry out of open_ under the mutex decides who closes. The pointer serves just as a
// key until it is found, so one already removed is not followed.
void HeadGatedListener::close(Connection* connection) {
    std::unique_ptr<Connection> owned;
    {
        std::lock_guard lock(mutex_);
        auto found = open_.find(connection);
        if (found == open_.end()) {
            return;
        }
        owned = std::move(found->second);
        open_.erase(found);
    }
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, owned->socket_, nullptr);
    watchdog_->unwatch(owned->watchHandle_);
    ::close(owned->socket_);
    // Runs outside the mutex, so the handler does not hold up other workers that accept or close.
    // The connection itself is freed when `owned` goes out of scope, so callers must not touch it
    // after close().
    if (events_.closed) {
        events_.closed();
    }
}

} // namespace platform
