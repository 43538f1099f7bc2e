/*
 * Implements the helpers the web API client tests share. The output capture, the counting
 * transport and the recording delegate all work alike: a callback stores what happened under the
 * mutex, releases it and then signals, and a test waits on a predicate over the stored data or
 * takes a copy of it. The callbacks of the first two hold a plain pointer to their helper, so the
 * helper must outlive every client that can still call it.
 */
#include "WebApiHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/runtime/Dispatch.h"
#include "support/TestEnvironment.h"

namespace webapitest {

// The main API address is given as separate host and port, while the other four hosts take both in
// one string.
kivo::ServerWebApiSettings settingsFor(const testsupport::LoopbackHttpsServer& server) {
    kivo::ServerWebApiSettings settings;
    settings.apiHost = "127.0.0.1";
    settings.apiPort = std::to_string(server.port());
    settings.sharesUrl = server.url("/shares");
    settings.statsHost = settings.cpuStatsHost = settings.logsHost = settings.rebootHost = server.hostAndPort();
    settings.password = kPassword;
    settings.placeholderToken = kPlaceholder;
    return settings;
}

// The predicate is checked before the first wait, so a change that came earlier is not missed, and
// on a timeout its last value is returned. It runs with mutex_ held and must read the fields
// directly: calling a locking accessor such as blocks() or sent() from it would deadlock.
bool Waitable::waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, timeout, predicate);
}

// Under the lock: a waiter that then sees its condition may destroy the object at once.
void Waitable::changed() {
    // The mutex is not recursive, so callers have to leave their own locked scope before they call
    // this.
    std::lock_guard lock(mutex_);
    condition_.notify_all();
}

CapturedOutput::CapturedOutput()
    : output_(std::make_shared<kivo::ServerWebApi::Output>([this](const std::string& block) {
          {
              std::lock_guard lock(mutex_);
              blocks_.push_back(block);
          }
          changed();
      })) {}

std::vector<std::string> CapturedOutput::blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
}

// Works on the copy from blocks(), so the lock is not held while splitting. "a\nb\n" gives "a" and
// "b" with start ending at 4, the block's size. "a\nb" gives only "a", and start 2 against size 3
// reports the unfinished line.
std::vector<std::string> CapturedOutput::lines() const {
    std::vector<std::string> lines;
    for (const std::string& block : blocks()) {
        std::size_t start = 0;
        for (auto end = block.find('\n'); end != std::string::npos; end = block.find('\n', start)) {
            lines.push_back(block.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_EQ(start, block.size()) << "a block that does not end with a line end";
    }
    return lines;
}

// Counts line ends and not blocks, since one write may carry several lines.
bool CapturedOutput::waitForLines(std::size_t count) {
    return waitUntil([&] {
        std::size_t lines = 0;
        for (const std::string& block : blocks_) {
            lines += static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
        }
        return lines >= count;
    });
}

// The completions still in flight point to this object, hence a limit far above the usual ten
// seconds. A timeout is reported as a test failure.
CountingTransport::~CountingTransport() {
    EXPECT_TRUE(waitUntil([&] { return finished_ == sent_.size(); }, std::chrono::seconds(70)));
}

kivo::ServerWebApi::Transport CountingTransport::transport() {
    return [this](platform::HttpClient::Request request, platform::HttpClient::Completion completion) {
        {
            // Recorded before the request leaves, so finished_ can never run ahead of sent_. The
            // thread check also has to happen here, on the thread that called the transport.
            std::lock_guard lock(mutex_);
            sent_.push_back({request, platform::DispatchQueue::isMainThread()});
        }
        changed();
        platform::HttpClient::sendAsync(std::move(request),
                                        [this, completion = std::move(completion)](const platform::HttpResponse& response) {
                                            // The client's completion runs before the exchange is
                                            // counted, so a test that sees the count knows the
                                            // client has handled the answer. A follow-up request
                                            // sent from inside the completion is in sent_ by then,
                                            // which keeps the destructor from seeing equal counts
                                            // too early.
                                            completion(response);
                                            {
                                                std::lock_guard lock(mutex_);
                                                ++finished_;
                                            }
                                            changed();
                                        });
    };
}

std::vector<CountingTransport::Sent> CountingTransport::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::size_t CountingTransport::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool CountingTransport::waitForFinished(std::size_t count) {
    return waitUntil([&] { return finished_ >= count; });
}

// Event and thread id are added under one lock, so the same index in both lists belongs to the
// same call. clear() empties both together for the same reason.
void RecordingDelegate::record(std::string event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        threads_.push_back(std::this_thread::get_id());
    }
    changed();
}

std::vector<std::string> RecordingDelegate::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::thread::id> RecordingDelegate::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

void RecordingDelegate::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    threads_.clear();
}

// Request bodies and headers are not searched, because the password and the token belong there.
// The log is read once, so what is logged after this call starts may go unnoticed.
void expectNoSecrets(const std::vector<std::string>& lines, const testsupport::LoopbackHttpsServer& server,
                     const std::vector<std::string>& secrets) {
    const std::string log = testsupport::TestEnvironment::readFile(testsupport::TestEnvironment::home() + "/.vessamont.log");
    for (const std::string& secret : secrets) {
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find(secret), std::string::npos) << "written: " << line;
        }
        for (const std::string& target : server.requests()) {
            EXPECT_EQ(target.find(secret), std::string::npos) << "sent to: " << target;
        }
        EXPECT_EQ(log.find(secret), std::string::npos) << "in the debug log";
    }
}

std::string closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port in the address is 0, which lets the kernel choose a free one; getsockname then
    // reads the choice back. The order matters, as each call needs the one before it to have
    // succeeded.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot find a free port";
    }
    close(fd); // bound but never listening: a connection is refused
    return std::to_string(ntohs(address.sin_port));
}

} // namespace webapitest
