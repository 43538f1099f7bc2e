// The debug log as found on disk: the log checks the whole file before it appends to a file that
// someone else changed.
#include "FuzzTarget.h"
#include "KivoClientKit/Logger.h"

VESSAMONT_FUZZ_TARGET(log_file) {
    fuzzing::ensurePrivateRoot();
    static const auto logger = kivo::Logger::make(fuzzing::home() + "/log");
    fuzzing::writeFile(logger->logFilePath(), input);
    logger->addTextToLogFile(std::string("fuzz line"));
    (void)logger->drain();
}
