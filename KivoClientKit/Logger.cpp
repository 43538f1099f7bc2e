#include "KivoClientKit/Logger.h"

#include <cstdio>
#include <ctime>
#include <future>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoClientKit/TextPieces.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/RegularFile.h"
#include "Platform/runtime/SystemPaths.h"
#include "Platform/runtime/Text.h"
#include "Platform/web/ScriptCall.h"

namespace kivo {

using platform::FileManager;
using platform::RegularFile;

namespace {

constexpr unsigned kLogFileMode = 0600; // it holds server addresses, serials and tool output
// The front end gets the log's last lines up to this size, from a line start.
constexpr std::uint64_t kSentLogLimit = 2'000'000;

} // namespace

// The file as this log last left it. A file with the same device, inode, size and change time is
// the file of the last own write (known to be valid UTF-8), so an append need not check it again.
struct Logger::LogFile {
    std::string path;
    std::optional<platform::FileIdentity> lastWritten;
    bool saidNotRegular = false; // the one notice that lines go to standard error

    void append(const std::string& text);
};

namespace {

std::string joinedPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

void printLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One pair per piece of the text cut at line feeds: the text before the first blank and after it.
nlohmann::json logPairs(const std::string& text) {
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& piece : TextPieces::split(text, '\n')) {
        const auto blank = piece.find(' ');
        if (blank == std::string::npos) {
            pairs.push_back({piece, ""});
        } else {
            pairs.push_back({piece.substr(0, blank), piece.substr(blank + 1)});
        }
    }
    return pairs;
}

} // namespace

void Logger::LogFile::append(const std::string& text) {
    // The file must stay UTF-8 for the front end to read it.
    const auto line = [&text] {
        return timestamp(std::chrono::system_clock::now()) + " " + platform::Text::validUtf8(text) + "\n";
    };
    auto file = RegularFile::openExisting(path);
    if (file.status() == RegularFile::Status::notRegular) {
        // A FIFO would block the queue for good, a link would write elsewhere: neither is used.
        lastWritten.reset();
        if (!saidNotRegular) {
            saidNotRegular = true;
            std::fprintf(stderr, "Logger: %s is not a regular file; log lines go to standard error\n", path.c_str());
        }
        std::fputs(line().c_str(), stderr);
        return;
    }
    const auto before = file.identity();
    if (file.status() != RegularFile::Status::opened || !before) {
        lastWritten.reset();
        return; // no file: the line is dropped and no file is made
    }
    if (before != lastWritten && !file.isValidUtf8()) {
        lastWritten.reset();
        return; // someone else left text that is not UTF-8 (or it cannot be read)
    }
    const std::string added = line();
    if (!file.append(added)) {
        lastWritten.reset();
        return;
    }
    // The file after an own append of `added` bytes; anything else means another writer.
    const auto now = file.identity();
    const bool own = now && now->device == before->device && now->inode == before->inode &&
                     now->size == before->size + added.size();
    lastWritten = own ? now : std::nullopt;
}

std::string Logger::timestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
    auto millis = duration_cast<milliseconds>(sinceEpoch - seconds).count();
    if (millis < 0) {
        millis += 1000;
        seconds -= std::chrono::seconds(1);
    }
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    if (localtime_r(&whole, &local) == nullptr) {
        return {};
    }
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absoluteOffset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis),
                  offsetMinutes < 0 ? '-' : '+', absoluteOffset / 60, absoluteOffset % 60);
    return text;
}

Logger& Logger::shared() {
    // Kept until the process ends; never destroyed, so late lines from other threads stay safe.
    static auto* const instance = new std::shared_ptr<Logger>(make(platform::SystemPaths::homeDirectory()));
    return **instance;
}

std::shared_ptr<Logger> Logger::make(std::string homeDirectory) {
    return make(std::move(homeDirectory),
                platform::DispatchQueue::makeSerial("com.vessamont.KivoClientKit.logFileQueue",
                                                    platform::QualityOfService::background));
}

std::shared_ptr<Logger> Logger::make(std::string homeDirectory, std::shared_ptr<platform::DispatchQueue> logFileQueue) {
    std::shared_ptr<Logger> logger(new Logger(std::move(homeDirectory), std::move(logFileQueue)));
    logger->createLogFile(); // queued ahead of every append
    return logger;
}

Logger::Logger(std::string homeDirectory, std::shared_ptr<platform::DispatchQueue> logFileQueue)
    : logFilePath_(joinedPath(homeDirectory, ".vessamont.log")),
      logFileQueue_(std::move(logFileQueue)),
      logFile_(std::make_shared<LogFile>(LogFile{logFilePath_, std::nullopt})) {}

Logger::~Logger() = default;

std::shared_ptr<platform::WebView> Logger::webview() const {
    std::lock_guard lock(webviewMutex_);
    return webview_;
}

void Logger::setWebview(std::shared_ptr<platform::WebView> webview) {
    std::lock_guard lock(webviewMutex_);
    webview_ = std::move(webview);
}

void Logger::submit(platform::DispatchQueue::Job job) {
    ++submissions_;
    logFileQueue_->async(std::move(job));
}

void Logger::addTextToLogFile(const std::optional<std::string>& logLine) {
    // The job holds the text and the file, not the log.
    submit([file = logFile_, logLine] {
        if (!logLine || logLine->empty()) {
            return;
        }
        file->append(*logLine);
    });
}

void Logger::createLogFile() {
    submit([self = shared_from_this()] {
        auto& file = *self->logFile_;
        auto existing = RegularFile::openExisting(file.path);
        if (existing.status() != RegularFile::Status::missing) {
            // A log of an earlier version may be readable by others; it holds server addresses.
            if (existing.status() == RegularFile::Status::opened && (existing.mode() & 077) != 0) {
                existing.restrictToOwner();
            }
            return;
        }
        const auto failure = RegularFile::createEmpty(file.path, kLogFileMode);
        if (!failure) {
            file.lastWritten = FileManager::identity(file.path);
            self->addTextToLogFile("SUCCESS creating log file");
        } else {
            self->addTextToLogFile("ERROR creating log file " + *failure);
        }
    });
}

void Logger::clearLogFile() {
    printLine("clear log file");
    submit([self = shared_from_this()] {
        auto& file = *self->logFile_;
        // A new file takes the old one's place: a link there is replaced, never written through.
        // Where nothing is, nothing is made.
        if (!RegularFile::replaceWithEmpty(file.path, kLogFileMode)) {
            file.lastWritten.reset();
            return;
        }
        file.lastWritten = FileManager::identity(file.path);
        self->addTextToLogFile("SUCCESS creating log file");
        self->syncFrontEnd(); // sees the emptied file; the success line comes after
    });
}

void Logger::syncFrontEnd() {
    printLine("GET THE LOGS!");
    // The file is read and converted on the log's queue, after the lines submitted before; a call
    // from that queue (the clear's) reads at once, before the lines its own job submitted.
    if (logFileQueue_->isCurrent()) {
        sendLog();
    } else {
        submit([self = shared_from_this()] { self->sendLog(); });
    }
}

void Logger::sendLog() {
    const auto file = RegularFile::openExisting(logFilePath_);
    if (file.status() != RegularFile::Status::opened) {
        return;
    }
    const auto text = file.readTail(kSentLogLimit);
    if (!text || !platform::Text::isValidUtf8(*text)) {
        return;
    }
    // The whole call is made here: the main thread only hands it to the web view.
    const nlohmann::json payload = {{"logs", logPairs(*text)}};
    platform::DispatchQueue::main()->async(
        [call = platform::ScriptCall::withJson("setDebugLog", payload), self = shared_from_this()] {
            if (const auto view = self->webview()) {
                view->evaluateJavaScript(call);
            }
        });
}

bool Logger::drain(std::chrono::milliseconds timeout) {
    if (logFileQueue_->isCurrent()) {
        return false; // a job cannot wait for the queue it runs on
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto submittedBefore = submissions_.load();
        auto reached = std::make_shared<std::promise<void>>();
        auto future = reached->get_future();
        logFileQueue_->async([reached] { reached->set_value(); });
        if (future.wait_until(deadline) != std::future_status::ready) {
            return false;
        }
        // Jobs queued by the jobs that ran (the success line of a creation) come after the marker.
        if (submissions_.load() == submittedBefore) {
            return true;
        }
    }
}

} // namespace kivo
