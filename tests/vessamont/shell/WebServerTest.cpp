#include "Vessamont_Connect/shell/WebServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>
#include <chrono>
#include <filesystem>
#include <optional>
#include <functional>
#include <thread>

#include "Platform/runtime/Dispatch.h"
#include "support/MainLoop.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

using testsupport::TestEnvironment;
using vessamont::WebServer;

namespace {

class RecordingDelegate : public vessamont::WebServerDelegate {
public:
    void webServerDidStart(WebServer&) override {
        startedOnMainThread = platform::DispatchQueue::isMainThread();
        ++started;
    }
    void webServerDidStop(WebServer&) override { ++stopped; }
    void webServerDidDisconnect(WebServer&) override { ++disconnected; }

    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    std::atomic<int> disconnected{0};
    std::atomic<bool> startedOnMainThread{false};
};

// The server side of connections accepted on the port: their TCP_NODELAY settings.
std::vector<int> acceptedNoDelay(int port) {
    std::vector<int> values;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in local{};
        socklen_t length = sizeof local;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        if (fd <= 2 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
            continue;
        }
        int value = -1;
        socklen_t size = sizeof value;
        getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size);
        values.push_back(value);
    }
    closedir(fds);
    return values;
}

// A plain TCP connection to the server's port on the loopback address; -1 when it cannot be made.
int connectedSocket(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// Clients that each sent the first byte of a request head and then send one more byte a second
// until they are ended; their sockets close with them.
class SlowSenders {
public:
    ~SlowSenders() {
        end();
        for (const int fd : sockets_) {
            ::close(fd);
        }
    }

    void start(int port, int count) {
        using namespace std::chrono_literals;
        for (int i = 0; i < count; ++i) {
            const int fd = connectedSocket(port);
            ASSERT_GE(fd, 0);
            sockets_.push_back(fd);
            ASSERT_EQ(::send(fd, "G", 1, MSG_NOSIGNAL), 1);
        }
        trickle_ = std::thread([this] {
            const std::string rest = "ET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            for (std::size_t i = 0; i < rest.size() && !done_.load(); ++i) {
                for (int tick = 0; tick < 20 && !done_.load(); ++tick) {
                    std::this_thread::sleep_for(50ms);
                }
                for (const int fd : sockets_) {
                    ::send(fd, &rest[i], 1, MSG_NOSIGNAL);
                }
            }
        });
    }
    // Stops sending; the sockets stay open.
    void end() {
        done_.store(true);
        if (trickle_.joinable()) {
            trickle_.join();
        }
    }
    const std::vector<int>& sockets() const { return sockets_; }

private:
    std::vector<int> sockets_;
    std::atomic<bool> done_{false};
    std::thread trickle_;
};

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = TestEnvironment::makeTempDir("web");
        folder = root + "/build";
        TestEnvironment::writeFile(folder + "/index.html", "<html>index</html>");
        TestEnvironment::writeFile(folder + "/js/app.js", "0123456789abcdef");
        TestEnvironment::writeFile(folder + "/sub/index.html", "sub index");
        TestEnvironment::writeFile(root + "/secret.txt", "outside");
        std::filesystem::create_symlink(root + "/secret.txt", folder + "/leak.txt");
        std::filesystem::create_symlink(root, folder + "/up");
        std::filesystem::create_symlink(folder + "/js/app.js", folder + "/alias.js");

        server.setDelegate(&delegate);
        server.addGETHandler("/", folder, "index.html", 0);
        ASSERT_TRUE(server.startWithPort(0));
        ASSERT_TRUE(testsupport::runMainUntil([&] { return delegate.started.load() == 1; }));
    }

    httplib::Client client() { return httplib::Client("127.0.0.1", server.port()); }

    std::string root;
    std::string folder;
    RecordingDelegate delegate;
    WebServer server;
};

TEST_F(WebServerTest, StartsOnAPortTheSystemPicksAndTellsTheMainThread) {
    EXPECT_GT(server.port(), 0);
    EXPECT_TRUE(delegate.startedOnMainThread.load());
    ASSERT_TRUE(server.serverURL().has_value());
    EXPECT_EQ(*server.serverURL(), "http://127.0.0.1:" + std::to_string(server.port()) + "/");
}

TEST_F(WebServerTest, ServesTheFilesOfTheFolderAndNothingElse) {
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"/", 200, "<html>index</html>"},
        {"/index.html", 200, "<html>index</html>"},
        {"/js/app.js", 200, "0123456789abcdef"},
        {"/sub/", 200, "sub index"},
        {"/sub", 200, "sub index"},
        {"/alias.js", 200, "0123456789abcdef"}, // a link that stays inside
        {"/missing.html", 404, ""},
        {"/js/", 404, ""},                 // a folder without an index: no listing
        {"/../secret.txt", 404, ""},       // leaves the folder
        {"/%2e%2e/secret.txt", 404, ""},   // the same, encoded
        {"/sub/../../secret.txt", 404, ""},
        {"/leak.txt", 404, ""},            // a link that leads out
        {"/up/secret.txt", 404, ""},       // a linked folder that leads out
    };
    auto c = client();
    for (const auto& test : cases) {
        const auto response = c.Get(test.path.c_str());
        ASSERT_TRUE(response) << test.path;
        EXPECT_EQ(response->status, test.status) << test.path;
        if (test.status == 200) {
            EXPECT_EQ(response->body, test.body) << test.path;
        } else {
            EXPECT_EQ(response->body.find("outside"), std::string::npos) << test.path;
        }
    }
    const auto page = c.Get("/");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "max-age=0");
    EXPECT_EQ(c.Get("/js/app.js")->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(WebServerTest, AnswersRangeRequestsWithTheRequestedPart) {
    auto c = client();
    const auto part = c.Get("/js/app.js", {{"Range", "bytes=2-5"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "2345");
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 2-5/16");
    const auto tail = c.Get("/js/app.js", {{"Range", "bytes=-3"}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->body, "def");
}

TEST_F(WebServerTest, AnswersOnlyReadsAddressedToItself) {
    auto c = client();
    const auto head = c.Head("/js/app.js");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());

    const auto post = c.Post("/index.html", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);

    for (const char* host : {"evil.example", "evil.example:80", "127.0.0.1", "127.0.0.2:1"}) {
        const auto response = c.Get("/", {{"Host", host}});
        ASSERT_TRUE(response) << host;
        EXPECT_EQ(response->status, 403) << host;
        EXPECT_EQ(response->body.find("index"), std::string::npos) << host;
    }
    const auto local = c.Get("/", {{"Host", "localhost:" + std::to_string(server.port())}});
    ASSERT_TRUE(local);
    EXPECT_EQ(local->status, 200);
}

TEST_F(WebServerTest, SetsNoDelayOnItsConnections) {
    auto c = client();
    c.set_keep_alive(true);
    ASSERT_TRUE(c.Get("/"));
    const auto values = acceptedNoDelay(server.port());
    ASSERT_FALSE(values.empty());
    for (int value : values) {
        EXPECT_NE(value, 0);
    }
}

TEST_F(WebServerTest, StopsWithoutWaitingForIdleKeepAliveConnections) {
    auto c = client();
    c.set_keep_alive(true);
    ASSERT_TRUE(c.Get("/"));
    ASSERT_FALSE(acceptedNoDelay(server.port()).empty()); // the connection is open and idle

    const auto before = std::chrono::steady_clock::now();
    server.stop();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::seconds(1)); // the keep-alive timeout is five seconds
    EXPECT_FALSE(server.isRunning());
    EXPECT_FALSE(server.serverURL().has_value());
    EXPECT_EQ(delegate.stopped.load(), 1);
    EXPECT_GE(delegate.disconnected.load(), 1); // the last connection closed
}

// Nine clients each sending a header byte a second would hold all eight workers for as long as
// they like if only the time between reads counted.
TEST_F(WebServerTest, SlowRequestHeadsCannotHoldEveryWorker) {
    using namespace std::chrono_literals;
    server.setRequestHeadLimit(500ms);
    SlowSenders senders;
    ASSERT_NO_FATAL_FAILURE(senders.start(server.port(), 9));
    std::this_thread::sleep_for(100ms); // all nine accepted

    const auto before = std::chrono::steady_clock::now();
    auto c = client();
    c.set_read_timeout(10, 0);
    const auto result = c.Get("/");
    const auto took = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_LT(took, 1s);

    // The slow senders were closed.
    for (const int fd : senders.sockets()) {
        timeval wait{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << errno;
    }
}

// On a kept-alive connection the next head is due within the limit of the previous answer's end:
// a client that got one answer and then trickles its next head is closed like a new one.
TEST_F(WebServerTest, AKeptAliveConnectionsNextHeadIsDueWithinTheLimit) {
    using namespace std::chrono_literals;
    server.setRequestHeadLimit(500ms);
    const int fd = connectedSocket(server.port());
    ASSERT_GE(fd, 0);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    while (answer.find("<html>index</html>") == std::string::npos) {
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << "no whole answer: " << answer;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    const auto answered = std::chrono::steady_clock::now();

    // One byte of the next head every 100 ms, for about 4 s.
    const std::string next = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: a";
    bool closed = false;
    for (std::size_t i = 0; i < next.size() && !closed; ++i) {
        if (::send(fd, &next[i], 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        std::this_thread::sleep_for(100ms);
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        ASSERT_FALSE(n > 0) << "an answer to half a head";
        closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    const auto took = std::chrono::steady_clock::now() - answered;
    ::close(fd);
    EXPECT_TRUE(closed) << "the trickling connection stayed open";
    EXPECT_LT(took, 2s);
}

// Sixty-four clients each sending a header byte a second, under the default head limit: none of
// them holds a worker, so a normal request is answered at once, not when the limit cuts them.
TEST_F(WebServerTest, SlowSendersDoNotDelayACompleteRequest) {
    using namespace std::chrono_literals;
    SlowSenders senders;
    ASSERT_NO_FATAL_FAILURE(senders.start(server.port(), 64));

    std::vector<std::chrono::steady_clock::duration> times;
    for (int i = 0; i < 3; ++i) {
        const auto before = std::chrono::steady_clock::now();
        auto c = client();
        c.set_read_timeout(10, 0);
        const auto result = c.Get("/js/app.js");
        times.push_back(std::chrono::steady_clock::now() - before);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, "0123456789abcdef");
    }
    // The slow senders are all still connected (the limit of 5 s has not cut them).
    for (const int fd : senders.sockets()) {
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        EXPECT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << n << " " << errno;
    }
    senders.end();
    // Generous for a busy machine; held by the slow senders it is the head limit, 5 s.
    for (const auto took : times) {
        EXPECT_LT(took, 1s);
    }
}

// Requests sent together on one connection are each answered, in order; a head that never ends
// within the size limit is refused and the connection closed.
TEST_F(WebServerTest, AnswersPipelinedRequestsAndRefusesAnEndlessHead) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    const std::string requests =
        "GET /js/app.js HTTP/1.1\r\n" + host + "\r\nGET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n";
    int fd = connectedSocket(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL), static_cast<ssize_t>(requests.size()));
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answers;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answers.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto first = answers.find("0123456789abcdef");
    const auto second = answers.find("<html>index</html>");
    ASSERT_NE(first, std::string::npos) << answers;
    ASSERT_NE(second, std::string::npos) << answers;
    EXPECT_LT(first, second);
    EXPECT_EQ(answers.rfind("HTTP/1.1 200", 0), 0u);

    fd = connectedSocket(server.port());
    ASSERT_GE(fd, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string endless = "GET / HTTP/1.1\r\nX-Long: " + std::string(70 * 1024, 'a');
    ssize_t sent = 0;
    while (sent < static_cast<ssize_t>(endless.size())) {
        const ssize_t n = ::send(fd, endless.data() + sent, endless.size() - static_cast<std::size_t>(sent), MSG_NOSIGNAL);
        if (n <= 0) {
            break; // closed by the server already
        }
        sent += n;
    }
    std::string answer;
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Closed, not waiting for more; the answer may be lost to a reset when the close finds unread bytes.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << errno;
    if (!answer.empty()) {
        EXPECT_EQ(answer.rfind("HTTP/1.1 431", 0), 0u) << answer;
    }
}

// The listen queue is as long as the system allows: a burst of connections is not dropped and
// retried a second later.
TEST_F(WebServerTest, ListensWithTheSystemsLargestQueue) {
    int somaxconn = 0;
    {
        FILE* setting = std::fopen("/proc/sys/net/core/somaxconn", "r");
        ASSERT_NE(setting, nullptr);
        ASSERT_EQ(std::fscanf(setting, "%d", &somaxconn), 1);
        std::fclose(setting);
    }
    // ss shows a listening socket's queue length as its Send-Q (netlink's socket diagnostics).
    const std::string command = "ss -Hltn 'sport = :" + std::to_string(server.port()) + "' 2>/dev/null";
    FILE* listing = ::popen(command.c_str(), "r");
    ASSERT_NE(listing, nullptr);
    char line[512];
    std::optional<long> backlog;
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        char state[32];
        long received = 0;
        long queue = 0;
        char local[64];
        if (std::sscanf(line, "%31s %ld %ld %63s", state, &received, &queue, local) == 4 &&
            std::string(local) == "127.0.0.1:" + std::to_string(server.port())) {
            backlog = queue;
        }
    }
    ::pclose(listing);
    ASSERT_TRUE(backlog.has_value()) << "ss shows no listening socket on the port";
    EXPECT_EQ(*backlog, somaxconn);
}

TEST(WebServerSettings, TheRequestHeadLimitIsASettingWithinItsRange) {
    const std::vector<std::pair<std::optional<std::string>, long long>> cases = {
        {std::nullopt, 5000}, {"", 5000},        {"100", 100},    {"1500", 1500}, {"600000", 600000},
        {"99", 5000},         {"600001", 5000},  {"0", 5000},     {"-300", 5000}, {"1.5", 5000},
        {"300ms", 5000},      {" 300", 5000},    {"+300", 5000},
    };
    for (const auto& [value, milliseconds] : cases) {
        testsupport::ScopedEnvironmentVariable setting("VESSAMONT_REQUEST_HEAD_LIMIT_MS", value);
        EXPECT_EQ(WebServer::requestHeadLimitSetting().count(), milliseconds) << value.value_or("(unset)");
    }
}

TEST(WebServerSettings, AServerClosesAnIncompleteHeadAtTheLimitOfTheSetting) {
    using namespace std::chrono_literals;
    // Set before the server (and its threads) exist, restored after they are gone.
    testsupport::ScopedEnvironmentVariable setting("VESSAMONT_REQUEST_HEAD_LIMIT_MS", std::string("300"));
    const std::string folder = TestEnvironment::makeTempDir("web");
    TestEnvironment::writeFile(folder + "/index.html", "index");
    WebServer server;
    server.addGETHandler("/", folder, "index.html", 0);
    ASSERT_TRUE(server.startWithPort(0));

    const int fd = connectedSocket(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "G", 1, MSG_NOSIGNAL), 1);
    const auto sent = std::chrono::steady_clock::now();
    timeval wait{4, 0}; // under the default limit of 5 s
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    const auto took = std::chrono::steady_clock::now() - sent;
    ::close(fd);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << errno;
    EXPECT_LT(took, 2s);
    server.stop();
}

TEST(WebServerWithoutFolderTest, AnswersNotFoundWhenTheFolderIsMissing) {
    WebServer server;
    server.addGETHandler("/", TestEnvironment::root() + "/no-such-folder", "index.html", 0);
    ASSERT_TRUE(server.startWithPort(0));
    httplib::Client c("127.0.0.1", server.port());
    const auto response = c.Get("/");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
}

} // namespace

// A stop that comes right after the start must end the listener, not wait for ever.
TEST(WebServerStartStop, StopRightAfterStartAlwaysEnds) {
    const std::string folder = TestEnvironment::makeTempDir("quick");
    TestEnvironment::writeFile(folder + "/index.html", "x");
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            WebServer quick;
            quick.addGETHandler("/", folder, "index.html", 0);
            ASSERT_TRUE(quick.startWithPort(0));
            quick.stop();
            EXPECT_FALSE(quick.isRunning());
        }
        finished = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!finished.load()) {
        ADD_FAILURE() << "stop() right after startWithPort() did not return";
        std::_Exit(1); // the listener thread is stuck; nothing can join it
    }
    worker.join();
}
