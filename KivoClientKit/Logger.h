#pragma once
// The one debug log (~/.vessamont.log): one timestamped line per entry, all file work on one
// private serial queue of background quality, so a caller never waits for the disk. Only a regular
// file is used, never through a link (anything else there: lines go to standard error); a new log
// is readable by its owner alone.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/runtime/Dispatch.h"
#include "Platform/web/WebView.h"

namespace kivo {

class Logger : public std::enable_shared_from_this<Logger> {
public:
    // The process's one log, in the home folder; made on first use from any thread.
    static Logger& shared();
    // A log over ~/.vessamont.log of the given home folder (tests build their own).
    static std::shared_ptr<Logger> make(std::string homeDirectory);
    // The same over a serial queue of the caller's (tests hold it back to order their steps).
    static std::shared_ptr<Logger> make(std::string homeDirectory,
                                        std::shared_ptr<platform::DispatchQueue> logFileQueue);

    std::shared_ptr<platform::WebView> webview() const;
    void setWebview(std::shared_ptr<platform::WebView> webview);

    // Returns at once; the line is appended later on the log's queue. Never a format pattern.
    void addTextToLogFile(const std::optional<std::string>& logLine);
    // Returns at once; empties the file later and then sends the emptied log to the front end.
    void clearLogFile();
    // Returns at once: the file's last 2 MB (from a line start) are read and made into the script
    // call on the log's queue; the main queue only hands the call to the web view. Called on the
    // log's queue, it reads there and then.
    void syncFrontEnd();

    // Waits until every job queued so far has run (shutdown, tests). False on timeout.
    bool drain(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    const std::string& logFilePath() const { return logFilePath_; }

    // "yyyy-MM-dd'T'HH:mm:ss.SSSZ" in local time, e.g. 2021-03-04T17:05:09.123+0100.
    static std::string timestamp(std::chrono::system_clock::time_point time);

    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger(std::string homeDirectory, std::shared_ptr<platform::DispatchQueue> logFileQueue);
    struct LogFile;

    void createLogFile();
    void sendLog(); // on the log's queue
    void submit(platform::DispatchQueue::Job job);

    std::string logFilePath_;
    std::shared_ptr<platform::DispatchQueue> logFileQueue_;
    std::shared_ptr<LogFile> logFile_;           // touched only by jobs on logFileQueue_
    std::atomic<std::uint64_t> submissions_{0}; // jobs handed to logFileQueue_, for drain()
    mutable std::mutex webviewMutex_;
    std::shared_ptr<platform::WebView> webview_;
};

} // namespace kivo
