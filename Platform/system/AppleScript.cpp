/*
 * Parses a script made only of "do shell script" lines and runs it in order, stopping at the first
 * error. make() turns the text into Line records and rejects the whole script if one line doesn't
 * fit; execute() then sends plain lines to runPlain and each group of adjacent administrator lines
 * to runElevated. The elevated side reports back through marker lines on standard output, which
 * separate a refused authorisation from a command that failed.
 */
#include "Platform/system/AppleScript.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "Platform/runtime/Process.h"
#include "Platform/system/AdminRunnerScript.h"
#include "Platform/system/ElevationCommand.h"

namespace platform {
namespace {

// Includes the opening quote, so parsing starts at the first character of the literal.
constexpr std::string_view kPrefix = "do shell script \"";
constexpr std::string_view kAdministratorClause = " with administrator privileges";
constexpr std::string_view kShell = "/bin/sh";
// These markers are matched against what the elevated shell script prints, so a change here must
// be matched by whatever prints them.
constexpr std::string_view kStartedMarker = "vessamont-admin-started";
constexpr std::string_view kDoneMarker = "vessamont-admin-done";
constexpr std::string_view kFailedMarker = "vessamont-admin-failed ";

// Carriage return counts as blank, so a script with CRLF line ends parses like one with LF.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string withoutTrailingNewlines(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// One line of the form: do shell script "<AppleScript string>"[ with administrator privileges]
std::optional<AppleScript::Line> parseLine(std::string_view line) {
    // Matching is exact: another spacing or letter case in the prefix rejects the line.
    if (!line.starts_with(kPrefix)) {
        return std::nullopt;
    }
    AppleScript::Line parsed;
    std::size_t i = kPrefix.size();
    for (;; ++i) {
        if (i >= line.size()) {
            return std::nullopt; // the string literal never ends
        }
        const char c = line[i];
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            parsed.command += c;
            continue;
        }
        // Consuming the escaped character here keeps \" from ending the literal: echo \"a\"
        // becomes echo "a".
        if (++i >= line.size()) {
            return std::nullopt;
        }
        switch (line[i]) {
        case '\\': parsed.command += '\\'; break;
        case '"': parsed.command += '"'; break;
        case 'n': parsed.command += '\n'; break;
        case 'r': parsed.command += '\r'; break;
        case 't': parsed.command += '\t'; break;
        default: return std::nullopt; // not an escape of the language
        }
    }
    // i stands on the closing quote. What follows must be nothing or exactly the administrator
    // clause; any other text rejects the line rather than being ignored.
    const std::string_view rest = line.substr(i + 1);
    if (rest == kAdministratorClause) {
        parsed.administrator = true;
    } else if (!rest.empty()) {
        return std::nullopt;
    }
    return parsed;
}

// Follows the shell convention for a command ended by a signal: signal 9 gives 137.
int statusNumber(const ProcessResult& result) {
    return result.exitedNormally ? result.exitStatus : 128 + result.terminationSignal;
}

AppleScriptError makeError(std::string message, int number) {
    return AppleScriptError{std::move(message), number};
}

// Returns none on success. A shell that never started gives 127, the number shells use for a
// command not found.
std::optional<AppleScriptError> runPlain(const std::string& command) {
    const auto result = Process::runWithOptions(std::string(kShell), {"-c", command}, ProcessOptions{true, true});
    if (!result.started) {
        return makeError(std::string(kShell) + ": could not be started", 127);
    }
    if (result.succeeded()) {
        return std::nullopt;
    }
    return makeError(withoutTrailingNewlines(result.errorOutput), statusNumber(result));
}

// Hands all commands to one elevated process, each as its own argument, so no further quoting is
// needed. Returns none only when the output shows both the started and the done marker and the
// process succeeded.
std::optional<AppleScriptError> runElevated(const std::vector<std::string>& commands) {
    const auto elevation = ElevationCommand::current();
    // Must come first: past this point program() holds a value unless the lines run directly, and
    // the dereferences below rely on that.
    if (!elevation.direct() && !elevation.program()) {
        return makeError(elevation.name() + ": command not found", 127);
    }
    elevation.announce();
    std::vector<std::string> arguments;
    std::string program = std::string(kShell);
    if (const auto runner = elevation.installedRunner()) {
        // The installed runner is what the application's own polkit action names: the prompt says
        // what is changed, and rules can tell these changes from any other root shell.
        program = *elevation.program();
        arguments.push_back(*runner);
    } else {
        // The word after the script becomes $0 of sh -c, so the commands start at $1. Without it
        // the first command would be taken as the name and not be seen as a parameter.
        arguments = {"-c", std::string(kAdminRunnerScript), "vessamont-admin"};
        if (!elevation.direct()) {
            // The shell path goes into the arguments before program is overwritten, giving:
            // elevating program, /bin/sh, -c, script, name, commands.
            arguments.insert(arguments.begin(), program);
            program = *elevation.program();
        }
    }
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    const auto result = Process::runWithOptions(program, arguments, ProcessOptions{true, true});
    if (!result.started) {
        return makeError(elevation.name() + ": could not be started", 127);
    }

    const std::string_view output = result.output;
    // The newline check keeps a longer word that merely begins with the marker from counting.
    const bool wrapperRan = output.starts_with(kStartedMarker) && output.size() > kStartedMarker.size() &&
                            output[kStartedMarker.size()] == '\n';
    if (!wrapperRan) {
        // No line ran: the authorisation was refused or cancelled, or the command failed itself.
        if (result.exitedNormally && (result.exitStatus == 126 || result.exitStatus == 127)) {
            return makeError("User canceled.", AppleScript::kUserCancelled);
        }
        // A process that exits 0 without the marker still ran nothing, so 0 becomes 1 and the
        // error doesn't carry a success number.
        const int number = statusNumber(result);
        return makeError(withoutTrailingNewlines(result.errorOutput), number == 0 ? 1 : number);
    }
    const std::string_view report = output.substr(kStartedMarker.size() + 1);
    if (report.starts_with(kFailedMarker)) {
        // "vessamont-admin-failed <line> <status>\n<standard error>"
        const auto newline = report.find('\n');
        // For "vessamont-admin-failed 2 5" the header is "2 5", the blank is at 1 and the status
        // is 5. With no newline, substr clamps the oversized length to the end of the text.
        const std::string_view header = report.substr(kFailedMarker.size(), newline - kFailedMarker.size());
        const auto blank = header.find(' ');
        const int status = blank == std::string_view::npos ? 1 : std::atoi(std::string(header.substr(blank + 1)).c_str());
        const std::string message = newline == std::string_view::npos ? "" : std::string(report.substr(newline + 1));
        return makeError(withoutTrailingNewlines(message), status);
    }
    if (report.starts_with(kDoneMarker) && result.succeeded()) {
        return std::nullopt;
    }
    // Reached when the wrapper started but reported neither outcome properly, for example when it
    // was killed midway.
    const int number = statusNumber(result);
    return makeError(withoutTrailingNewlines(result.errorOutput), number == 0 ? 1 : number);
}

} // namespace

// An empty or blank text gives a script without lines, which execute() treats as success; none is
// returned only for a line that doesn't parse.
std::optional<AppleScript> AppleScript::make(const std::string& source) {
    AppleScript script;
    std::size_t start = 0;
    // The <= lets the last line through without a closing newline. When the text ends in one,
    // start equals size and yields an empty line, which is skipped.
    while (start <= source.size()) {
        const auto end = std::min(source.find('\n', start), source.size());
        const std::string_view line = trimmed(std::string_view(source).substr(start, end - start));
        if (!line.empty()) {
            auto parsed = parseLine(line);
            if (!parsed) {
                return std::nullopt;
            }
            script.lines_.push_back(std::move(*parsed));
        }
        start = end + 1;
    }
    return script;
}

// Inverse of the unescaping in parseLine. Tabs pass through unchanged, since the parser accepts
// them literally.
std::string AppleScript::escapeForAppleScriptString(const std::string& command) {
    std::string out;
    out.reserve(command.size() + 8);
    for (char c : command) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break; // a literal line feed would end the script's line
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Keeps the script's order: plain, admin, admin, plain, admin makes two elevated runs, with the
// second and third lines sharing the first. Effects of lines before a failing one remain.
std::optional<AppleScriptError> AppleScript::execute() const {
    std::size_t i = 0;
    while (i < lines_.size()) {
        if (!lines_[i].administrator) {
            if (auto error = runPlain(lines_[i].command)) {
                return error;
            }
            ++i;
            continue;
        }
        // Consecutive administrator lines share one elevated shell: one authorisation.
        std::vector<std::string> commands;
        while (i < lines_.size() && lines_[i].administrator) {
            commands.push_back(lines_[i++].command);
        }
        if (auto error = runElevated(commands)) {
            return error;
        }
    }
    return std::nullopt;
}

} // namespace platform
