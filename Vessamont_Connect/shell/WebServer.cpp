/*
 * Serves the files of one folder over HTTP on the loopback address. The listener runs the
 * connections and hands them to RequestHandler, where cpp-httplib reads and answers through
 * ConnectionStream. A request first passes the method and Host checks set in the constructor, then
 * the route from addGETHandler looks up the file. Without that route a started server answers 404.
 * Starting, stopping and the closing of the last open connection are reported to the delegate.
 */
#include "Vessamont_Connect/shell/WebServer.h"

#include <chrono>
#include <cstdlib>

#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/Text.h"
#include "Platform/web/FolderFiles.h"
#include "Platform/web/HeadGatedListener.h"

#include <httplib.h>

#include <iostream>
#include <string_view>

namespace vessamont {

// State for callbacks that may run after the WebServer is gone: the route and the listener's
// events hold it by shared_ptr. Its mutex also guards headLimit_ and listener_ in WebServer.
struct WebServer::Shared {
    std::mutex mutex;
    WebServer* server = nullptr; // null once the server is gone
    WebServerDelegate* delegate = nullptr;
    int openConnections = 0;

    std::string basePath;
    std::shared_ptr<const platform::FolderFiles> files;
    int cacheAge = 0;

    void connectionOpened() {
        std::lock_guard lock(mutex);
        ++openConnections;
    }
    // Tells the delegate only when the count reaches zero: with three connections open, the first
    // two closings are silent. The pointers are copied under the lock and the call is made after
    // it, since a delegate that calls setDelegate would otherwise block on the same mutex.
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
// As cpp-httplib's own keep-alive loop: a connection is closed after this many requests.
constexpr int kRequestsPerConnection = CPPHTTPLIB_KEEPALIVE_MAX_COUNT;
// The library's timeouts are whole seconds and the connection waits in milliseconds, so a setting
// of 5 becomes 5000.
constexpr std::chrono::milliseconds kReadTimeout{CPPHTTPLIB_READ_TIMEOUT_SECOND * 1000};
constexpr std::chrono::milliseconds kWriteTimeout{CPPHTTPLIB_WRITE_TIMEOUT_SECOND * 1000};

// A connection lent by the listener, as cpp-httplib reads and writes it.
class ConnectionStream : public httplib::Stream {
public:
    explicit ConnectionStream(platform::HeadGatedListener::Connection& connection) : connection_(connection) {}

    bool is_readable() const override { return connection_.waitReadable(kReadTimeout); }
    bool is_writable() const override { return connection_.waitWritable(kWriteTimeout); }
    ssize_t read(char* ptr, size_t size) override { return connection_.read(ptr, size, kReadTimeout); }
    ssize_t write(const char* ptr, size_t size) override { return connection_.write(ptr, size, kWriteTimeout); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1"; // the server listens on the loopback address only
        port = connection_.peerPort();
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return connection_.socket(); }

private:
    platform::HeadGatedListener::Connection& connection_;
};

} // namespace

// cpp-httplib's request handling (parsing, routing, ranges, the answer) for one request at a time;
// the listener owns the connections.
class WebServer::RequestHandler : public httplib::Server {
public:
    // Answers one request. The last flag makes cpp-httplib announce the close to the client, and a
    // true result tells the listener that the connection can carry another request.
    bool serve(platform::HeadGatedListener::Connection& connection, bool last) {
        ConnectionStream stream(connection);
        bool closed = false;
        const bool answered = process_request(stream, last, closed, nullptr);
        return answered && !closed;
    }
};

namespace {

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
    // The last dot decides, so "app.min.JS" gives ".js". A slash after the dot means it belongs to
    // a folder name, as in "v1.2/readme", and the file gets the general binary type.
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

// Accepts a Host value that is a loopback name followed by the given port. For port 8080,
// "LocalHost:8080" passes, while "localhost" without a port fails. The length test refuses
// ":8080", which has no name, and keeps the subtraction from wrapping on shorter text.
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
    : headLimit_(requestHeadLimitSetting()), server_(std::make_unique<RequestHandler>()),
      shared_(std::make_shared<Shared>()) {
    shared_->server = this;
    // Runs before routing; Handled ends the request with the status set here. HEAD is let through
    // because cpp-httplib answers it from the GET routes.
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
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
        // The delegate is cleared first, so neither stop() nor a closing connection calls it with
        // a server being destroyed. stop() must also finish before the members go, as the
        // listener's callback uses a plain pointer to server_.
        std::lock_guard lock(shared_->mutex);
        shared_->delegate = nullptr;
    }
    stop();
    std::lock_guard lock(shared_->mutex);
    shared_->server = nullptr;
}

// Takes 100 to 600000 milliseconds, both ends included: "2500" means two and a half seconds, while
// "50", an unset variable or text that is not a number gives the default.
std::chrono::milliseconds WebServer::requestHeadLimitSetting() {
    const char* setting = std::getenv("VESSAMONT_REQUEST_HEAD_LIMIT_MS");
    const auto milliseconds = setting != nullptr ? platform::Text::number<unsigned>(setting) : std::nullopt;
    if (!milliseconds || *milliseconds < 100 || *milliseconds > 600'000) {
        return kDefaultRequestHeadLimit;
    }
    return std::chrono::milliseconds(*milliseconds);
}

void WebServer::setRequestHeadLimit(std::chrono::milliseconds limit) {
    // The value is kept for the next start and also handed to a current listener. Holding the lock
    // prevents stop() from taking the listener away between the test and the call.
    std::lock_guard lock(shared_->mutex);
    headLimit_ = limit;
    if (listener_) {
        listener_->setHeadLimit(limit);
    }
}

void WebServer::setDelegate(WebServerDelegate* delegate) {
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = delegate;
}

// A further call registers the same pattern again, but the routes read their settings from Shared,
// so the latest folder, base path and age apply. An empty base path becomes "/", matching the
// slash that request paths begin with.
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
            // Settings are copied so that the file is read without the lock and one slow read does
            // not hold up other requests. The shared_ptr keeps the old folder object alive if
            // addGETHandler replaces it meanwhile.
            std::lock_guard lock(shared->mutex);
            base = shared->basePath;
            files = shared->files;
            age = shared->cacheAge;
        }
        // With base "/", the path "/js/app.js" is looked up as "js/app.js". A path shorter than
        // the base cannot compare equal, so substr does not start past the end.
        auto file = request.path.compare(0, base.size(), base) == 0
                        ? files->read(std::string_view(request.path).substr(base.size()))
                        : std::nullopt;
        if (!file) {
            response.status = 404;
            return;
        }
        response.set_header("Cache-Control", "max-age=" + std::to_string(age));
        // With this header browsers go by the declared type and refuse a script sent as something
        // else, so a new script extension needs an entry in contentTypeFor.
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Content-Type", contentTypeFor(file->name));
        response.body = std::move(file->content); // read once, never copied
    });
}

// Returns false when already running or when the listener cannot start; in the second case the
// local listener is dropped and the members stay as they were.
bool WebServer::startWithPort(int port) {
    if (running_.load()) {
        return false;
    }
    std::chrono::milliseconds limit;
    {
        std::lock_guard lock(shared_->mutex);
        limit = headLimit_;
    }
    auto listener = std::make_unique<platform::HeadGatedListener>(
        [server = server_.get()](platform::HeadGatedListener::Connection& connection, bool last) {
            return server->serve(connection, last);
        },
        platform::HeadGatedListener::Events{[state = shared_] { state->connectionOpened(); },
                                            [state = shared_] { state->connectionClosed(); }},
        limit, kWorkerThreads, kRequestsPerConnection);
    const int bound = listener->start(port);
    if (bound <= 0) {
        return false;
    }
    // The port the listener reports is stored, not the one asked for, because the Host check and
    // serverURL() need the real one.
    port_.store(bound);
    {
        std::lock_guard lock(shared_->mutex);
        listener_ = std::move(listener);
    }
    // Must come before the log line, which dereferences serverURL(); that is empty while running_
    // is false.
    running_.store(true);
    std::cout << "WebServer started on port " << bound << " and reachable at " << *serverURL() << std::endl;
    // The socket listens already; the delegate learns it on the main thread.
    std::weak_ptr<Shared> weak = shared_;
    // The weak pointer lets this task find out that the server has gone. The delegate is read when
    // the task runs, so one set shortly after the start is still told.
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

// Taking the listener out under the lock makes a repeated call return early, so the delegate hears
// of one stop per successful start. The listener is stopped outside the lock, because connections
// that close report to connectionClosed, which needs the same mutex.
void WebServer::stop() {
    std::unique_ptr<platform::HeadGatedListener> listener;
    {
        std::lock_guard lock(shared_->mutex);
        listener = std::move(listener_);
    }
    if (!listener) {
        return;
    }
    // Idle keep-alive connections are closed at once, not after their timeout.
    listener->stop();
    running_.store(false);
    WebServerDelegate* delegate = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        delegate = shared_->delegate;
    }
    if (delegate != nullptr) {
        delegate->webServerDidStop(*this);
    }
}

bool WebServer::isRunning() const { return running_.load(); }

std::optional<std::string> WebServer::serverURL() const {
    if (!running_.load()) {
        return std::nullopt;
    }
    // Uses the loopback number and the bound port, so requests made through this address pass
    // hostNamesServer.
    return "http://127.0.0.1:" + std::to_string(port_.load()) + "/";
}

} // namespace vessamont
