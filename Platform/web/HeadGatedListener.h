#pragma once
// Serves the connections of a loopback listening socket with a fixed set of worker threads that
// share one epoll set. A connection holds no worker while its request head arrives: a worker that
// sees it readable reads what is there and gives it back, so any number of slow senders cannot keep
// a complete request waiting. Only a complete head (up to its blank line) is handed to the serve
// function, on the worker that read its end. After an answer the connection waits for its next
// head the same way. A head not complete within the limit (counted from the accept or from the
// end of the previous answer) ends the connection.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class ConnectionWatchdog;

class HeadGatedListener {
public:
    // A connection lent to the serve function: the bytes read so far (the head first), then the
    // socket's.
    class Connection {
    public:
        Connection(int socket, int peerPort);
        int socket() const { return socket_; }
        int peerPort() const { return peerPort_; }
        // Bytes read into `buffer`; 0 at the connection's end; -1 on an error or when nothing came
        // within the timeout.
        ssize_t read(char* buffer, std::size_t size, std::chrono::milliseconds timeout);
        // Bytes written (maybe fewer than `size`); -1 on an error or when the socket took nothing
        // within the timeout.
        ssize_t write(const char* data, std::size_t size, std::chrono::milliseconds timeout);
        bool hasBufferedInput() const { return consumed_ < input_.size(); }
        bool waitReadable(std::chrono::milliseconds timeout) const;
        bool waitWritable(std::chrono::milliseconds timeout) const;

    private:
        friend class HeadGatedListener;
        int socket_;
        int peerPort_;
        int watchHandle_ = -1;
        std::string input_;
        std::size_t consumed_ = 0;
        int served_ = 0;
        // Passed from the worker that re-arms the connection to the one that takes it next: epoll
        // orders the two, and this says so in the language's own terms (and to ThreadSanitizer,
        // which does not see a re-arm as a release).
        std::atomic<std::uint64_t> handOvers_{0};
    };

    // Serves the request whose head starts the connection's input, reading no further than it
    // needs; true when the connection stays open for another request. `last`: the connection
    // closes after this request, whatever the request asks.
    using Serve = std::function<bool(Connection& connection, bool last)>;
    struct Events {
        std::function<void()> opened; // a connection was accepted
        std::function<void()> closed; // an accepted connection was closed
    };

    // The longest head taken; a longer one is answered 431 and closed.
    static constexpr std::size_t kMaximumHeadSize = 64 * 1024;

    HeadGatedListener(Serve serve, Events events, std::chrono::milliseconds headLimit, std::size_t workers,
                      int requestsPerConnection);
    ~HeadGatedListener(); // stops
    HeadGatedListener(const HeadGatedListener&) = delete;
    HeadGatedListener& operator=(const HeadGatedListener&) = delete;

    // Binds 127.0.0.1 on the port (0: one the system picks), listens with the largest queue the
    // system allows and starts the workers. The bound port, or -1.
    int start(int port);
    // Stops accepting, closes every connection (idle or being answered) and joins the workers.
    void stop();
    void setHeadLimit(std::chrono::milliseconds limit);

private:
    void work();
    void acceptAll();
    void readable(Connection* connection);
    void serveWhileComplete(Connection* connection);
    bool rearm(Connection* connection);
    void close(Connection* connection);

    Serve serve_;
    Events events_;
    std::size_t workerCount_;
    int requestsPerConnection_;
    std::shared_ptr<ConnectionWatchdog> watchdog_;
    int listening_ = -1;
    int epoll_ = -1;
    int wake_ = -1; // an eventfd: readable once stopping
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::map<const Connection*, std::unique_ptr<Connection>> open_; // the epoll set names them by address
};

} // namespace platform
