#pragma once
// A fresh configuration engine over its own log, notification centre and fake tools, with the test
// system root's /etc and the home folder's engine files cleared.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KivoClientKit/KivoServerCommunication.h"
#include "support/FakeToolbox.h"
#include "support/ScopedEnvironmentVariable.h"

namespace enginetest {

class EngineHarness {
public:
    struct Options {
        std::int64_t processorCount = 8;
        std::int64_t physicalMemory = 17'179'869'184;
        std::optional<std::string> model = std::string("Macmini9,1");
        std::int64_t cpuFrequency = 0;
        std::string hostName = "testhost";
        kivo::KivoServerCommunication::Settings settings = fastSettings();
        // Makes the engine from its dependencies (a test's own subclass); unset: the engine itself.
        std::function<std::shared_ptr<kivo::KivoServerCommunication>(kivo::KivoServerCommunication::Dependencies)>
            makeEngine;
    };
    static kivo::KivoServerCommunication::Settings fastSettings();

    EngineHarness();
    explicit EngineHarness(const Options& options);
    ~EngineHarness();

    // Log texts written since the last call (timestamps removed), after the log has caught up.
    std::vector<std::string> takeLog();
    // Scripts the engine ran, in order.
    std::vector<std::string> scripts() const;
    // Progress texts posted so far (waits for the engine's background work first).
    std::vector<std::string> progress();
    // Lines the elevation fixture recorded (one per elevated shell).
    static std::vector<std::string> adminCalls();
    static void cancelAdminPrompt(bool cancel);

    static std::string home();
    static std::string sysroot();
    static std::string etc(const std::string& name); // the test system root's /etc/<name>
    static std::string read(const std::string& path);
    static void write(const std::string& path, const std::string& text);
    static bool exists(const std::string& path);
    static unsigned mode(const std::string& path); // permission bits
    static unsigned owner(const std::string& path);

    // A service record as networksetup would have described it, made without running a tool.
    static std::shared_ptr<kivo::NetworkService> service(const std::string& name, const std::string& configuration,
                                                         const std::string& ip, const std::string& mask,
                                                         const std::string& device = "en0");

    testsupport::FakeToolbox tools;
    std::shared_ptr<kivo::Logger> logger;
    std::shared_ptr<platform::NotificationCenter> center;
    std::shared_ptr<kivo::KivoServerCommunication> engine;

private:
    testsupport::ScopedEnvironmentVariable adminCommand_;
    std::string logHome_;
    std::size_t logLinesTaken_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
    std::vector<std::string> progress_;
    platform::Observation progressObservation_;
};

} // namespace enginetest
