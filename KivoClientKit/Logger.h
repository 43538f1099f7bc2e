#pragma once
// The one debug log (~/.vessamont.log): one timestamped line per entry, all file work on one
// private serial queue of background quality, so a caller never waits for the disk.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Dispatch.h"
#include "Platform/WebView.h"

namespace kivo {

class Logger : public std::enable_shared_from_this<Logger> {
public:
    // The process's one log, in the home folder; made on first use from any thread.
    static Logger& shared();
    // A log over ~/.vessamont.log of the given home folder (tests build their own).
    static std::shared_ptr<Logger> make(std::string homeDirectory);

    std::shared_ptr<platform::WebView> webview() const;
    void setWebview(std::shared_ptr<platform::WebView> webview);

    // Returns at once; the line is appended later on the log's queue. Never a format pattern.
    void addTextToLogFile(const std::optional<std::string>& logLine);
    // Returns at once; empties the file later and then sends the emptied log to the front end.
    void clearLogFile();
    // Reads the file on the calling thread and sends it to the front end from the main queue.
    void syncFrontEnd();

    // Waits until every job queued so far has run (shutdown, tests). False on timeout.
    bool drain(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    const std::string& logFilePath() const { return logFilePath_; }

    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    explicit Logger(std::string homeDirectory);
    void createLogFile();

    std::string homeDirectory_;
    std::string logFilePath_;
    std::shared_ptr<platform::DispatchQueue> logFileQueue_;
    mutable std::mutex webviewMutex_;
    std::shared_ptr<platform::WebView> webview_;
};

} // namespace kivo
