#pragma once
// Runs one program: an absolute path and an argument list, never through a shell. Standard output
// goes to a pipe that is read to the end before the exit is awaited; stdin and stderr are inherited.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;        // false: the program could not be started at all
    bool exitedNormally = false; // false: ended by a signal
    int exitStatus = -1;         // valid when exitedNormally
    int terminationSignal = 0;   // valid when !exitedNormally
    bool timedOut = false;       // ended by us when ProcessOptions::timeLimit passed
    std::string output;          // standard output bytes (empty unless captured)
    std::string errorOutput;     // standard error bytes (only with ProcessOptions::captureError)

    bool succeeded() const { return started && exitedNormally && exitStatus == 0; }
    // "exit 3" / "uncaught signal 9" / "not started": for the termination-reason log line.
    std::string terminationDescription() const;
};

struct ProcessOptions {
    bool captureOutput = true; // false: standard output is inherited
    bool captureError = false; // true: standard error goes to a pipe too (read alongside stdout)
    // Zero: none. Otherwise the program runs in its own process group, and the whole group is
    // killed once the limit has passed (its output so far is kept, the run counts as failed).
    std::chrono::milliseconds timeLimit{0};
};

class Process {
public:
    // Runs `executable` as given (callers resolve system paths through SystemPaths first).
    static ProcessResult run(const std::string& executable, const std::vector<std::string>& arguments,
                             bool captureOutput = true);
    static ProcessResult runWithOptions(const std::string& executable, const std::vector<std::string>& arguments,
                                        const ProcessOptions& options);
    // Answers every later run in place of the program (an empty function: programs run again).
    // Lets fuzzing read tools' outputs in process, where a process per input tries only a few
    // inputs a second. Output is dropped where the run does not capture it.
    using StandIn = std::function<ProcessResult(const std::string& executable, const std::vector<std::string>& arguments)>;
    static void setStandIn(StandIn standIn);
    // Starts a program that outlives the caller (no wait, own session). True when started.
    static bool launchDetached(const std::string& executable, const std::vector<std::string>& arguments);
};

} // namespace platform
