#pragma once
// The embedded HTTP server: serves one folder of static files on 127.0.0.1 (GET and HEAD only),
// with an index file for folders and range requests. Nothing outside the folder is served, also not
// through a symbolic link, and a request must name this server in its Host header. The did-start
// callback arrives on the main thread; did-stop and did-disconnect may arrive on any thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class HeadGatedListener;
}

namespace vessamont {

class WebServer;

class WebServerDelegate {
public:
    virtual ~WebServerDelegate() = default;
    virtual void webServerDidStart(WebServer& server) = 0;
    virtual void webServerDidStop(WebServer& server) = 0;
    // The last open connection has closed.
    virtual void webServerDidDisconnect(WebServer& server) = 0;
};

class WebServer {
public:
    WebServer();
    ~WebServer(); // stops
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // A connection whose request head is not complete this long after its accept, or after the
    // end of its previous request, is closed: slow clients cannot hold every worker.
    static constexpr std::chrono::milliseconds kDefaultRequestHeadLimit{5000};
    // The setting VESSAMONT_REQUEST_HEAD_LIMIT_MS, read when a server is made: whole milliseconds
    // from 100 (a local client sends its head at once) to 600000; anything else means the default.
    static std::chrono::milliseconds requestHeadLimitSetting();
    void setRequestHeadLimit(std::chrono::milliseconds limit);

    // Not owned; set to null before the delegate goes away.
    void setDelegate(WebServerDelegate* delegate);

    // Requests under the base path are answered with the file of the same relative path in the
    // folder; a folder is answered with its index file. Cache age in seconds.
    void addGETHandler(const std::string& basePath, const std::string& directoryPath,
                       const std::string& indexFilename, int cacheAge);

    // Binds 127.0.0.1 on the port (0: one the system picks) and serves with eight workers, which
    // a connection holds only once its request head is complete.
    // The Bonjour name is not supported here: the server is never announced. False when it cannot
    // listen.
    bool startWithPort(int port);
    // Stops listening and closes open connections, idle keep-alive ones included, without waiting
    // for them to time out.
    void stop();

    bool isRunning() const;
    int port() const { return port_.load(); }
    // "http://127.0.0.1:<port>/" while running; none otherwise.
    std::optional<std::string> serverURL() const;

    // State shared with the server's threads; outlives the server while they finish.
    struct Shared;
    class RequestHandler;

private:
    std::chrono::milliseconds headLimit_;
    std::unique_ptr<RequestHandler> server_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<platform::HeadGatedListener> listener_; // while running
    std::atomic<int> port_{0};
    std::atomic<bool> running_{false};
};

} // namespace vessamont
