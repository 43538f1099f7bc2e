#pragma once
// A configuration engine for fuzz targets: every tool it runs answers, in process, with the text the
// target gave (no program is started), its scripts are never run (every administrator script fails
// as cancelled), and it waits for nothing.
#include <memory>
#include <string>
#include <string_view>

#include "KivoClientKit/KivoServerCommunication.h"

namespace fuzzing {

// Every program run from now on exits 0 having printed `output` (as it is at the run).
void answerEveryRunWith(std::shared_ptr<const std::string> output);

class FuzzEngine {
public:
    // Every program run from now on answers with the text last given to setToolOutput().
    FuzzEngine();

    void setToolOutput(std::string_view text);
    kivo::KivoServerCommunication& engine() { return *engine_; }
    kivo::Logger& logger() { return *logger_; }
    // A selected network service on device en0, made without running a tool.
    static std::shared_ptr<kivo::NetworkService> service();

private:
    std::shared_ptr<std::string> output_ = std::make_shared<std::string>();
    std::shared_ptr<kivo::Logger> logger_;
    std::shared_ptr<kivo::KivoServerCommunication> engine_;
};

} // namespace fuzzing
