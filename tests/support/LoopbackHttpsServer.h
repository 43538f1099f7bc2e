#pragma once
// A small HTTPS server on 127.0.0.1 for tests, with a certificate for 127.0.0.1 and localhost
// made at start by `openssl genpkey` and `openssl req` in a temporary folder; trust it through caFile(). It answers
// GET requests for set paths (others get 404), one connection at a time.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackHttpsServer {
public:
    enum class Mode {
        tls,    // HTTPS
        plain,  // plain HTTP on the same machinery
        silent, // accepts connections and never answers
    };
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
    };

    explicit LoopbackHttpsServer(Mode mode = Mode::tls);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    bool running() const { return listenFd_ >= 0; }
    int port() const { return port_; }
    // "https://127.0.0.1:<port><path>" ("http://" in plain mode).
    std::string url(const std::string& path) const;
    // "127.0.0.1:<port>"
    std::string hostAndPort() const;
    // The PEM certificate to trust (empty in plain mode).
    const std::string& caFile() const { return caFile_; }

    void setAnswer(const std::string& path, Answer answer);
    // Request targets in arrival order ("/updates.json").
    std::vector<std::string> requests() const;
    std::size_t connectionCount() const { return connections_.load(); }

private:
    void serve();
    void handle(int fd);
    Answer answerFor(const std::string& target);

    Mode mode_;
    std::string folder_;
    std::string caFile_;
    std::string keyFile_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    void* context_ = nullptr; // SSL_CTX
    std::atomic<std::size_t> connections_{0};
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> requests_;
    std::vector<int> silentFds_;
    std::thread thread_;
};

} // namespace testsupport
