// The front end's web server as a page or a neighbour reaches it: raw bytes on a loopback
// connection (request line, headers, Host, paths, ranges), each input on a connection of its own.
// "PORT" in an input stands for the server's port, so a Host that names the server can be written.
// Promises: every answer is an HTTP/1.1 status line; nothing outside the folder is ever served;
// only a GET or HEAD addressed to the server is answered 200 or 206.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdint>
#include <memory>
#include <string>

#include "FuzzTarget.h"
#include "Platform/runtime/Text.h"
#include "Vessamont_Connect/shell/WebServer.h"

namespace {

constexpr std::string_view kSecret = "NOT-FOR-THE-PAGE";

struct Served {
    std::unique_ptr<vessamont::WebServer> server = std::make_unique<vessamont::WebServer>();
    int port = 0;
};

const Served& served() {
    static const Served instance = [] {
        fuzzing::ensurePrivateRoot();
        const std::string root = fuzzing::home() + "/.fuzz-web";
        fuzzing::writeFile(root + "/outside.txt", kSecret);
        fuzzing::writeFile(root + "/build/index.html", "<html>index</html>");
        fuzzing::writeFile(root + "/build/js/app.js", "0123456789abcdef");
        ::symlink((root + "/outside.txt").c_str(), (root + "/build/leak.txt").c_str());
        ::symlink(root.c_str(), (root + "/build/up").c_str());
        Served made;
        made.server->addGETHandler("/", root + "/build", "index.html", 0);
        made.server->startWithPort(0);
        made.port = made.server->port();
        return made;
    }();
    return instance;
}

// Sends the request, ends the sending side and reads until the server closes.
std::string exchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    fuzzing::promise(fd >= 0, "no socket");
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // A signal (the leak check stops every thread) can interrupt the connect; it goes on.
        pollfd done{fd, POLLOUT, 0};
        int error = errno;
        socklen_t length = sizeof error;
        if (error == EINTR && ::poll(&done, 1, 10000) == 1) {
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        }
        fuzzing::promise(error == 0 || error == EINTR, std::string("the server took no connection: ") + std::strerror(error));
    }
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break; // the server closed early (a refused head)
        }
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buffer[8192];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

} // namespace

VESSAMONT_FUZZ_TARGET(web_requests) {
    const auto& server = served();
    fuzzing::promise(server.port > 0, "the web server did not start");
    const std::string request = platform::Text::replacingAll(std::string(input), "PORT", std::to_string(server.port));
    const std::string answer = exchange(server.port, request);
    fuzzing::promise(answer.find(kSecret) == std::string::npos, "a file outside the folder was served");
    if (answer.empty()) {
        return; // closed without an answer: no complete head, or the connection broke
    }
    fuzzing::promise(answer.starts_with("HTTP/1.1 "), "an answer without a status line");
    const std::string status = answer.substr(9, 3);
    if (status == "200" || status == "206") {
        const bool readMethod = request.starts_with("GET ") || request.starts_with("HEAD ");
        const bool namesServer = request.find(":" + std::to_string(server.port)) != std::string::npos;
        fuzzing::promise(readMethod && namesServer, "a request that is no read of this server was served");
    }
}
