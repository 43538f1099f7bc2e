#pragma once
// A small HTTPS server on 127.0.0.1 for tests, with a certificate for 127.0.0.1 and localhost
// made at start by `openssl genpkey` and `openssl req` in a temporary folder; trust() adds it to the process's trusted
// certificates (TestEnvironment::trustedCertificates()). It answers
// requests for set targets, or set methods and paths (others get 404), one connection at a time, and
// records every request whole as it came on the wire.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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
        std::vector<std::pair<std::string, std::string>> headers = {}; // further header lines ("Location")
        bool closeWithoutAnswer = false; // read the request, then close the connection
    };
    // One request as it came: the request line's method and target, every header line as sent
    // (without its line end) and the body (Content-Length bytes).
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::string> headerLines;
        std::string body;

        // The value of the first header line of that name (any case), from the first character
        // after the colon and the blanks that follow it, up to the line end: trailing blanks stay.
        std::optional<std::string> header(const std::string& name) const;
        // The target without its query.
        std::string path() const;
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
    // The PEM certificate (empty in plain mode).
    const std::string& caFile() const { return caFile_; }
    // Adds the certificate to the process's trusted ones, for the rest of the process: the file
    // changes, never the environment variable naming it.
    void trust() const;

    void setAnswer(const std::string& path, Answer answer);
    // Answers requests of this method whose target, without its query, is the path. Takes
    // precedence over an answer set for the whole target.
    void setAnswer(const std::string& method, const std::string& path, Answer answer);
    // Request targets in arrival order ("/updates.json").
    std::vector<std::string> requests() const;
    // Every request whole, in arrival order.
    std::vector<Request> recordedRequests() const;
    std::size_t connectionCount() const { return connections_.load(); }

private:
    void serve();
    void handle(int fd);
    Answer answerFor(Request request);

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
    std::map<std::pair<std::string, std::string>, Answer> methodAnswers_;
    std::vector<Request> requests_;
    std::vector<int> silentFds_;
    std::thread thread_;
};

} // namespace testsupport
