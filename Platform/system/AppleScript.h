#pragma once
// Runs the scripts the system builds: lines of the form
//   do shell script "<command>"[ with administrator privileges]
// in order; the first failing line ends the script with an error {message, number}: the failing
// command's standard error and its exit status. Each command runs as /bin/sh -c with the
// AppleScript string unescaped. The administrator lines of one script run in one elevated shell
// (ElevationCommand: one authorisation prompt per script; as root without a setting, directly
// under /bin/sh). A cancelled or refused authorisation is error -128.
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct AppleScriptError {
    std::optional<std::string> message; // NSAppleScriptErrorMessage
    std::optional<int> number;          // NSAppleScriptErrorNumber
};

class AppleScript {
public:
    static constexpr int kUserCancelled = -128;

    struct Line {
        std::string command; // unescaped shell command
        bool administrator = false;
    };

    // None when the text is not a script of such lines (the caller skips its step).
    static std::optional<AppleScript> make(const std::string& source);
    // Escapes a shell command for the inside of an AppleScript string literal (\ and ").
    static std::string escapeForAppleScriptString(const std::string& command);

    // None on success, the error otherwise.
    std::optional<AppleScriptError> execute() const;

    const std::vector<Line>& lines() const { return lines_; }

private:
    std::vector<Line> lines_;
};

} // namespace platform
