/*
 * Serves canned answers over TLS or plain HTTP on a loopback socket from one background thread.
 * The constructor makes the certificate, binds a port and starts serve(), which hands each
 * connection to handle() and closes it before it accepts the next. handle() parses one request,
 * then answerFor() records it and picks the answer under mutex_, the lock that setAnswer() and
 * requests() also take. A byte in the wake pipe ends the thread, between connections as well as
 * while handle() waits for request data. When setup fails, the constructor adds a test failure and
 * starts no thread, so running() stays false.
 */
#include "support/LoopbackHttpsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "Platform/runtime/Process.h"
#include "support/TestEnvironment.h"

namespace testsupport {
namespace {

SSL_CTX* sslContext(void* context) { return static_cast<SSL_CTX*>(context); }

// A status outside this list still gets a well-formed status line: 418 goes out as "418 Status".
std::string reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpsServer::LoopbackHttpsServer(Mode mode) : mode_(mode) {
    folder_ = TestEnvironment::makeTempDir("https-");
    // Silent mode takes this branch too, so caFile() is set there although no handshake ever
    // happens.
    if (mode_ != Mode::plain) {
        caFile_ = folder_ + "/certificate.pem";
        keyFile_ = folder_ + "/key.pem";
        // A key first, then the certificate: made that way, openssl prints nothing.
        const platform::ProcessResult key = platform::Process::run(
            "/usr/bin/openssl",
            {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", keyFile_}, false);
        const platform::ProcessResult made = platform::Process::run(
            "/usr/bin/openssl",
            {"req", "-x509", "-key", keyFile_, "-out", caFile_, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost"},
            false);
        if (!key.succeeded() || !made.succeeded()) {
            ADD_FAILURE() << "openssl could not make the test certificate: " << made.terminationDescription();
            return;
        }
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr || SSL_CTX_use_certificate_file(context, caFile_.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, keyFile_.c_str(), SSL_FILETYPE_PEM) != 1) {
            ADD_FAILURE() << "cannot load the test certificate";
            // SSL_CTX_free() accepts null, so this branch also covers a failed SSL_CTX_new().
            // context_ is still null here, so the destructor does not free the context again.
            SSL_CTX_free(context);
            return;
        }
        context_ = context;
    }

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers in tests running side by side do not
    // collide. getsockname() then writes the chosen port back into address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // The calls run left to right and stop at the first failure. pipe2() comes last, so a failure
    // leaves only fd to close.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe2(wakeFds_, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    // Set before the thread starts, because serve() reads listenFd_ without a lock.
    listenFd_ = fd;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    if (thread_.joinable()) {
        const char stop = 'x';
        // Nobody reads this byte, so the pipe stays readable: a wait in handle() gives up first,
        // and then serve() sees the same byte in its own poll() and returns.
        [[maybe_unused]] const auto written = write(wakeFds_[1], &stop, 1);
        thread_.join();
    }
    // serve() fills silentFds_ without a lock, so the list may be walked only after the join.
    for (int fd : silentFds_) {
        close(fd);
    }
    for (int fd : {listenFd_, wakeFds_[0], wakeFds_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    SSL_CTX_free(sslContext(context_));
    // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string LoopbackHttpsServer::hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpsServer::trust() const {
    if (caFile_.empty()) {
        ADD_FAILURE() << "a plain server has no certificate to trust";
        return;
    }
    static std::mutex mutex; // two servers trusted at once both stay in the file
    // Reading, appending and renaming must be one step across all servers, which the per-object
    // mutex_ could not ensure: two calls could read the same bundle, and the later rename would
    // drop the other's certificate.
    const std::lock_guard lock(mutex);
    const std::string& file = TestEnvironment::trustedCertificates();
    std::error_code ec;
    // A missing file counts as an empty bundle, so the first call creates it.
    std::string bundle = std::filesystem::exists(file, ec) ? TestEnvironment::readFile(file) : std::string();
    bundle += TestEnvironment::readFile(caFile_);
    // A request reading the file meanwhile sees the old bundle or the new one, never half of one.
    const std::string next = TestEnvironment::writeFile(file + ".next", bundle);
    std::filesystem::rename(next, file, ec);
    if (ec) {
        ADD_FAILURE() << "cannot trust the test certificate: " << ec.message();
    }
}

std::string LoopbackHttpsServer::url(const std::string& path) const {
    return (mode_ == Mode::plain ? "http://" : "https://") + hostAndPort() + path;
}

// The key is the whole target with its query: an answer set for "/a" is not used for "/a?x=1".
// Setting the same target again replaces its answer.
void LoopbackHttpsServer::setAnswer(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

// Here the path is compared without the query, so "GET" and "/a" also answer "/a?x=1". The method
// must match in case.
void LoopbackHttpsServer::setAnswer(const std::string& method, const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    methodAnswers_[{method, path}] = std::move(answer);
}

std::vector<std::string> LoopbackHttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> targets;
    for (const Request& request : requests_) {
        targets.push_back(request.target);
    }
    return targets;
}

// Returns a copy made under the lock, so the caller can walk it while the server thread records
// more.
std::vector<LoopbackHttpsServer::Request> LoopbackHttpsServer::recordedRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::optional<std::string> LoopbackHttpsServer::Request::header(const std::string& name) const {
    // The parameters are unsigned because std::tolower() is undefined for negative char values.
    auto sameLetters = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
    for (const std::string& line : headerLines) {
        const auto colon = line.find(':');
        // The colon must sit right behind the name: for "Host" it is at 4, while "Hostname: x" has
        // it at 8 and is skipped. This check also guarantees that the line is long enough for
        // std::equal().
        if (colon == std::string::npos || colon != name.size() ||
            !std::equal(name.begin(), name.end(), line.begin(), sameLetters)) {
            continue;
        }
        const auto value = line.find_first_not_of(" \t", colon + 1);
        // A header with no value gives an empty string, a missing header gives nullopt.
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return std::nullopt;
}

std::string LoopbackHttpsServer::Request::path() const { return target.substr(0, target.find('?')); }

LoopbackHttpsServer::Answer LoopbackHttpsServer::answerFor(Request request) {
    std::lock_guard lock(mutex_);
    // Both lookups read the request and so must come before it is moved into requests_. Recording
    // happens before the answer is sent, so a test that has its answer also finds the request,
    // even one answered with 404.
    const auto byMethod = methodAnswers_.find({request.method, request.path()});
    const auto byTarget = answers_.find(request.target);
    requests_.push_back(std::move(request));
    if (byMethod != methodAnswers_.end()) {
        return byMethod->second;
    }
    if (byTarget != answers_.end()) {
        return byTarget->second;
    }
    return Answer{404, "not found", "text/plain"};
}

void LoopbackHttpsServer::serve() {
    while (true) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        // The stop is looked at before the listening socket, so waiting connections do not delay
        // the end.
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        const int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        ++connections_;
        if (mode_ == Mode::silent) {
            // Kept open so that the client sees a live connection without a reply, not an end of
            // stream.
            silentFds_.push_back(connection);
            continue;
        }
        // Limits each blocking read or write on the socket to 5 seconds, including those of the
        // TLS handshake, which does not watch the wake pipe.
        timeval limit{5, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        handle(connection);
        close(connection);
    }
}

void LoopbackHttpsServer::handle(int fd) {
    SSL* ssl = nullptr;
    if (mode_ == Mode::tls) {
        ssl = SSL_new(sslContext(context_));
        // SSL_set_fd() does not hand over ownership: SSL_free() leaves fd open, and serve() closes
        // it.
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            return; // e.g. a client that refused our certificate
        }
    }
    auto receive = [&](char* buffer, int size) {
        return ssl != nullptr ? SSL_read(ssl, buffer, size) : static_cast<int>(read(fd, buffer, size));
    };
    auto sendAll = [&](const std::string& data) {
        std::size_t sent = 0;
        // write() may take only part of the data, so the loop goes on from there; on an error the
        // rest is dropped.
        while (sent < data.size()) {
            const int count = ssl != nullptr
                                  ? SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent))
                                  : static_cast<int>(write(fd, data.data() + sent, data.size() - sent));
            if (count <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(count);
        }
    };

    std::string received;
    char buffer[4096];
    auto receiveMore = [&] {
        // A client that keeps an idle connection open (a browser's speculative one) must not hold
        // up the server's end: wait for data or for the stop, whichever comes first.
        if (ssl == nullptr || SSL_pending(ssl) == 0) {
            // Bytes that OpenSSL has already decrypted no longer show up on the socket, so poll()
            // could wait although data is there; hence the SSL_pending() check.
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
            if (poll(fds, 2, 5000) <= 0 || (fds[1].revents & POLLIN) != 0) {
                return false;
            }
        }
        const int count = receive(buffer, sizeof(buffer));
        if (count <= 0) {
            return false;
        }
        received.append(buffer, static_cast<std::size_t>(count));
        return true;
    };
    // The size is checked before each read, so the head can pass 65536 bytes by less than one
    // buffer.
    while (received.find("\r\n\r\n") == std::string::npos && received.size() < 65536 && receiveMore()) {
    }
    const auto headEnd = received.find("\r\n\r\n");
    const std::string head = received.substr(0, headEnd);
    Request request;
    std::size_t lineStart = 0;
    std::size_t contentLength = 0;
    for (bool first = true; lineStart <= head.size(); first = false) {
        // The last line has no line end in head, so min() turns npos into head.size(). For "GET /a
        // HTTP/1.1" followed by "Host: x", the lines start at 0 and 17, the second ends at 24, and
        // lineStart becomes 26, which ends the loop.
        const auto lineEnd = std::min(head.find("\r\n", lineStart), head.size());
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            const auto firstBlank = line.find(' ');
            const auto secondBlank = firstBlank == std::string::npos ? std::string::npos : line.find(' ', firstBlank + 1);
            // Without two blanks the target stays empty, and the connection ends with nothing
            // recorded or answered. In "GET /a HTTP/1.1" the blanks are at 3 and 6, so the target
            // is the 2 characters from 4.
            if (secondBlank == std::string::npos) {
                break;
            }
            request.method = line.substr(0, firstBlank);
            request.target = line.substr(firstBlank + 1, secondBlank - firstBlank - 1);
            continue;
        }
        request.headerLines.push_back(line);
    }
    if (!request.target.empty()) {
        if (const auto length = request.header("Content-Length")) {
            // strtoul() gives 0 for text that is no number, and the cap of 4 MiB limits how much
            // body is read and kept.
            contentLength = std::min<std::size_t>(std::strtoul(length->c_str(), nullptr, 10), 4 << 20);
        }
        if (headEnd != std::string::npos) {
            // The reads for the head may already have brought part of the body. With headEnd at
            // 100 and a length of 10, this reads until 114 bytes are there. A client that stops
            // early leaves a shorter body.
            while (received.size() < headEnd + 4 + contentLength && receiveMore()) {
            }
            request.body = received.substr(std::min(received.size(), headEnd + 4), contentLength);
        }
        const Answer answer = answerFor(std::move(request));
        if (!answer.closeWithoutAnswer) {
            std::string extra;
            for (const auto& [name, value] : answer.headers) {
                extra += name + ": " + value + "\r\n";
            }
            // "Connection: close" is needed because handle() never reads a second request from the
            // same connection.
            sendAll("HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) +
                    "\r\nContent-Type: " + answer.contentType + "\r\nContent-Length: " +
                    std::to_string(answer.body.size()) + "\r\n" + extra + "Connection: close\r\n\r\n" +
                    answer.body);
        }
    }
    if (ssl != nullptr) {
        // Sends the TLS closing message, so the client can tell a finished answer from a cut
        // connection; a single call does not wait for the client's own.
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
}

} // namespace testsupport
