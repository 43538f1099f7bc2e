#pragma once
// A configuration engine for fuzz targets: its tools are scripts under the private root that print
// what the target wrote, its scripts are never run (every administrator script fails as cancelled),
// and it waits for nothing.
#include <memory>
#include <string>
#include <string_view>

#include "KivoClientKit/KivoServerCommunication.h"

namespace fuzzing {

class FuzzEngine {
public:
    // Tools at these system paths print the text last given to setToolOutput().
    FuzzEngine();

    void setToolOutput(std::string_view text);
    kivo::KivoServerCommunication& engine() { return *engine_; }
    kivo::Logger& logger() { return *logger_; }
    // A selected network service on device en0, made without running a tool.
    static std::shared_ptr<kivo::NetworkService> service();

private:
    std::string outputPath_;
    std::shared_ptr<kivo::Logger> logger_;
    std::shared_ptr<kivo::KivoServerCommunication> engine_;
};

} // namespace fuzzing
