#pragma once
// The SMB performance line ("port445=netbios_only") of ~/Library/Preferences/nsmb.conf: insert,
// remove and test it. Every operation on nsmb.conf (here and in the configuration engine) holds
// fileMutex(), so no call works on a file that another call is rewriting.
#include <memory>
#include <mutex>
#include <string>

#include "KivoClientKit/Logger.h"
#include "Platform/runtime/ProcessInfo.h"

namespace kivo {

class SMBPerformanceController {
public:
    // Logs to the shared debug log.
    SMBPerformanceController();
    explicit SMBPerformanceController(std::shared_ptr<Logger> logger);
    virtual ~SMBPerformanceController() = default;

    // True when the performance line is in the file afterwards.
    virtual bool enableOrAppendSmbPerformanceEhancement();
    virtual bool deleteSmbPerformanceSettings();
    virtual std::string nsmbConfString(bool includeDefault, bool smbPerfEnabled);
    virtual bool appendSmbPerformanceSettings();
    virtual bool smbPerformanceEhancementEnabledStatus();

    const std::string& path() const { return nsmbConfPath_; }

    static constexpr const char* kNsmbConfPath = "~/Library/Preferences/nsmb.conf";
    static constexpr const char* kPerformanceLine = "port445=netbios_only";
    static std::mutex& fileMutex();
    // Makes the file anew, creating the preferences folder when the home folder has none yet.
    static bool createFile(const std::string& path, const std::string& text);

private:
    bool enableLocked(bool mayRetry);
    bool statusLocked();
    void log(const std::string& line);

    std::shared_ptr<Logger> logger_;
    platform::OperatingSystemVersion osVersion_;
    std::string nsmbConfPath_;
};

} // namespace kivo
