#include "Vessamont_Connect/shell/WebServer.h"

#include <chrono>
#include <cstdlib>

#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/Text.h"
#include "Platform/web/AcceptedSockets.h"
#include "Platform/web/ConnectionWatchdog.h"
#include "Platform/web/FolderFiles.h"

#include <httplib.h>

#include <iostream>
#include <string_view>

namespace vessamont {

struct WebServer::Shared {
    std::mutex mutex;
    WebServer* server = nullptr; // null once the server is gone
    WebServerDelegate* delegate = nullptr;
    int openConnections = 0;
    std::shared_ptr<platform::ConnectionWatchdog> watchdog;
    std::atomic<int> port{0};

    std::string basePath;
    std::shared_ptr<const platform::FolderFiles> files;
    int cacheAge = 0;

    void connectionOpened() {
        std::lock_guard lock(mutex);
        ++openConnections;
    }
    void connectionClosed() {
        WebServerDelegate* toTell = nullptr;
        WebServer* owner = nullptr;
        {
            std::lock_guard lock(mutex);
            if (--openConnections == 0) {
                toTell = delegate;
                owner = server;
            }
        }
        if (toTell != nullptr && owner != nullptr) {
            toTell->webServerDidDisconnect(*owner);
        }
    }
};

namespace {

constexpr std::size_t kWorkerThreads = 8;

// The watchdog's handle of the connection the worker thread serves.
thread_local int tConnection = -1;

// Runs each connection on the pool and tells the server when the last one closed. Called by the
// listener right after each accept: the new socket is watched from that moment.
class ConnectionQueue : public httplib::TaskQueue {
public:
    explicit ConnectionQueue(std::shared_ptr<WebServer::Shared> shared)
        : pool_(kWorkerThreads), shared_(std::move(shared)) {}

    void enqueue(std::function<void()> fn) override {
        shared_->connectionOpened();
        const auto acceptedAt = platform::ConnectionWatchdog::Clock::now();
        int handle = -1;
        for (const auto& socket : platform::AcceptedSockets::on(shared_->port.load())) {
            if (!shared_->watchdog->watches(socket.descriptor, socket.peerPort)) {
                handle = shared_->watchdog->watch(socket.descriptor, socket.peerPort, acceptedAt);
                break;
            }
        }
        pool_.enqueue([fn = std::move(fn), shared = shared_, handle] {
            tConnection = handle;
            fn();
            shared->watchdog->unwatch(handle); // the server has closed the socket
            tConnection = -1;
            shared->connectionClosed();
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    std::shared_ptr<WebServer::Shared> shared_;
};

std::string contentTypeFor(const std::string& path) {
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"}, {".json", "application/json"},
        {".map", "application/json"}, {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
        {".ico", "image/x-icon"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
        {".ttf", "font/ttf"}, {".otf", "font/otf"},
    };
    const auto dot = path.rfind('.');
    if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
        const std::string ext = platform::Text::lowercased(path.substr(dot));
        for (const auto& [suffix, type] : types) {
            if (ext == suffix) {
                return std::string(type);
            }
        }
    }
    return "application/octet-stream";
}

bool hostNamesServer(const std::string& host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    if (host.size() <= suffix.size() || host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const std::string name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || platform::Text::equalsIgnoringCase(name, "localhost");
}

} // namespace

WebServer::WebServer()
    : watchdog_(std::make_shared<platform::ConnectionWatchdog>(requestHeadLimitSetting())),
      server_(std::make_unique<httplib::Server>()), shared_(std::make_shared<Shared>()) {
    shared_->server = this;
    shared_->watchdog = watchdog_;
    auto shared = shared_;
    server_->new_task_queue = [shared] { return new ConnectionQueue(shared); };
    server_->set_tcp_nodelay(true);
    // The answer is out: the connection's next head is due within the limit again.
    server_->set_logger([watchdog = watchdog_](const httplib::Request&, const httplib::Response&) {
        watchdog->requestEnded(tConnection);
    });
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        watchdog_->headComplete(tConnection);
        if (request.method != "GET" && request.method != "HEAD") {
            response.status = 405;
            response.set_header("Allow", "GET, HEAD");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Only pages that address this server by its loopback name may read it (DNS rebinding).
        if (!hostNamesServer(request.get_header_value("Host"), port_.load())) {
            response.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

WebServer::~WebServer() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->delegate = nullptr;
    }
    stop();
    std::lock_guard lock(shared_->mutex);
    shared_->server = nullptr;
}

std::chrono::milliseconds WebServer::requestHeadLimitSetting() {
    const char* setting = std::getenv("VESSAMONT_REQUEST_HEAD_LIMIT_MS");
    const auto milliseconds = setting != nullptr ? platform::Text::number<unsigned>(setting) : std::nullopt;
    if (!milliseconds || *milliseconds < 100 || *milliseconds > 600'000) {
        return kDefaultRequestHeadLimit;
    }
    return std::chrono::milliseconds(*milliseconds);
}

void WebServer::setRequestHeadLimit(std::chrono::milliseconds limit) { watchdog_->setLimit(limit); }

void WebServer::setDelegate(WebServerDelegate* delegate) {
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = delegate;
}

void WebServer::addGETHandler(const std::string& basePath, const std::string& directoryPath,
                              const std::string& indexFilename, int cacheAge) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->basePath = basePath.empty() ? "/" : basePath;
        shared_->files = std::make_shared<const platform::FolderFiles>(directoryPath, indexFilename);
        shared_->cacheAge = cacheAge;
    }
    auto shared = shared_;
    server_->Get("/.*", [shared](const httplib::Request& request, httplib::Response& response) {
        std::string base;
        std::shared_ptr<const platform::FolderFiles> files;
        int age = 0;
        {
            std::lock_guard lock(shared->mutex);
            base = shared->basePath;
            files = shared->files;
            age = shared->cacheAge;
        }
        auto file = request.path.compare(0, base.size(), base) == 0
                        ? files->read(std::string_view(request.path).substr(base.size()))
                        : std::nullopt;
        if (!file) {
            response.status = 404;
            return;
        }
        response.set_header("Cache-Control", "max-age=" + std::to_string(age));
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Content-Type", contentTypeFor(file->name));
        response.body = std::move(file->content); // read once, never copied
    });
}

bool WebServer::startWithPort(int port) {
    if (running_.load()) {
        return false;
    }
    const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                                : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        return false;
    }
    port_.store(bound);
    shared_->port.store(bound);
    watchdog_->reopen();
    running_.store(true);
    std::cout << "WebServer started on port " << bound << " and reachable at " << *serverURL() << std::endl;
    listener_ = std::thread([this, shared = shared_] {
        server_->listen_after_bind();
        running_.store(false);
        WebServerDelegate* delegate = nullptr;
        {
            std::lock_guard lock(shared->mutex);
            delegate = shared->delegate;
        }
        if (delegate != nullptr) {
            delegate->webServerDidStop(*this);
        }
    });
    // The socket listens already; the delegate learns it on the main thread.
    std::weak_ptr<Shared> weak = shared_;
    platform::DispatchQueue::main()->async([weak] {
        auto shared = weak.lock();
        if (!shared) {
            return;
        }
        WebServerDelegate* delegate = nullptr;
        WebServer* server = nullptr;
        {
            std::lock_guard lock(shared->mutex);
            delegate = shared->delegate;
            server = shared->server;
        }
        if (delegate != nullptr && server != nullptr) {
            delegate->webServerDidStart(*server);
        }
    });
    return true;
}

void WebServer::stop() {
    if (!listener_.joinable()) {
        return;
    }
    // httplib's stop() does nothing until listen_after_bind has entered its loop: wait for that
    // (or for the listener to have ended) so a stop right after the start cannot be lost.
    while (running_.load() && !server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server_->stop();
    closeOpenConnections();
    listener_.join();
}

bool WebServer::isRunning() const { return running_.load(); }

std::optional<std::string> WebServer::serverURL() const {
    if (!running_.load()) {
        return std::nullopt;
    }
    return "http://127.0.0.1:" + std::to_string(port_.load()) + "/";
}

// httplib keeps an idle keep-alive connection open until its timeout; shutting the connections
// down ends those waits at once.
void WebServer::closeOpenConnections() const { watchdog_->shutDownAll(); }

} // namespace vessamont
