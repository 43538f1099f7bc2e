#pragma once
// Helper programs that tests start (X server, tray host, bus daemon). A child is killed when the
// thread that started it ends, so none outlives its test program, whatever way that ends.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Starts the program (looked up on PATH) with the arguments; `environment` entries
    // ("NAME=value") replace or add to the test's own. Standard output and error go to /dev/null;
    // `keepFd` stays open in the child. -1 when it could not be started.
    static pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {}, int keepFd = -1);
    // Starts the program with `arguments` followed by `fdArgumentPrefix` + the number of a pipe it
    // writes one line to (its display number, bus address...), and reads that line into `line`.
    // -1 when it could not be started; `line` stays empty when nothing came within the timeout.
    static pid_t spawnAndReadLine(const std::string& program, std::vector<std::string> arguments,
                                  const std::string& fdArgumentPrefix, std::chrono::milliseconds timeout,
                                  std::string& line);
    // Ends it (SIGTERM, then SIGKILL) and reaps it.
    static void stop(pid_t pid);
};

} // namespace testsupport
