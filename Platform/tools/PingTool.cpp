/*
 * Runs the system's iputils ping for one IPv4 host and rewrites its output in another style, all
 * within one overall time limit. The arguments are parsed first, then the host is resolved against
 * the same deadline that later bounds the child. The child's stdout comes back through a pipe,
 * where each complete line is either passed on as a renumbered reply or searched for the closing
 * totals. The exit code follows from the replies received, not from the child's own status.
 */
#include "Platform/tools/PingTool.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/runtime/Text.h"

extern char** environ;

namespace platform::tools {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kIputilsPing = "/usr/bin/ping";
// Also returned when the pipe or the child process cannot be created, so it covers more than a
// silent host.
constexpr int kExitNoReply = 2;
constexpr int kExitUnknownHost = 68; // EX_NOHOST

// Accepts values above 0 up to 1000000, which keeps a later cast to int in range. The negated
// comparison also refuses NaN, since NaN > 0 is false.
std::optional<double> positiveNumber(const std::string& text) {
    const auto value = Text::number<double>(text);
    if (!value || !(*value > 0) || *value > 1e6) {
        return std::nullopt;
    }
    return value;
}

// The host's first IPv4 address, looked up without outliving the deadline.
std::optional<std::string> lookUp(const std::string& host, Clock::time_point deadline) {
    // A dotted address needs no resolver and is returned exactly as given.
    in_addr numeric{};
    if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
        return host;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type is requested because getaddrinfo otherwise lists the same address once per
    // type.
    hints.ai_socktype = SOCK_RAW;
    gaicb request{};
    request.ar_name = host.c_str();
    request.ar_request = &hints;
    gaicb* list[] = {&request};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        return std::nullopt;
    }
    // gai_suspend may return early or on a signal, so its result is not used. The request's own
    // status decides, and the time left is computed afresh on each pass.
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            // The lookup thread may still run; the process ends soon without it.
            ::gai_cancel(&request);
            return std::nullopt;
        }
        // timespec needs its nanoseconds below one second, so 2.5 s left becomes 2 s and 500000000
        // ns.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
        timespec wait{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
        const gaicb* waiting[] = {&request};
        ::gai_suspend(waiting, 1, &wait);
        const int status = ::gai_error(&request);
        if (status == EAI_INPROGRESS) {
            continue;
        }
        if (status != 0 || request.ar_result == nullptr) {
            return std::nullopt;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(request.ar_result->ai_addr);
        const bool converted = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
        ::freeaddrinfo(request.ar_result);
        return converted ? std::optional<std::string>(text) : std::nullopt;
    }
}

// Three decimals with a point whatever the locale, so 2.0 gives "2.000", a form fit for ping's -i
// argument.
std::string decimal(double value) {
    char text[32] = {};
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return error == std::errc() ? std::string(text, end) : std::string("1");
}

} // namespace

int PingTool::run(const ToolCall& call) {
    const auto options = parse(call.arguments);
    if (!options) {
        call.err << "usage: ping [-oq] [-c count] -t timeout host\n";
        return 64;
    }
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(options->deadline));
    const auto address = lookUp(options->host, deadline);
    if (!address) {
        call.err << "ping: cannot resolve " << options->host << ": Unknown host\n";
        return kExitUnknownHost;
    }
    call.out << "PING " << options->host << " (" << *address << "): 56 data bytes\n" << std::flush;

    // The lookup has already spent part of the limit. What remains is rounded up, 4.2 s to 5, so
    // the child does not stop before the deadline kept here, and the minimum of 1 covers a
    // remainder at or below zero.
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    const int wholeSeconds = std::max(1, static_cast<int>(std::ceil(left)));
    std::vector<std::string> arguments = {"ping", "-n", "-w", std::to_string(wholeSeconds)};
    if (options->quiet) {
        arguments.push_back("-q");
    }
    if (options->firstReply) {
        // With a deadline iputils waits for -c replies: one reply ends the run, the probes
        // spread over the time given.
        const int probes = options->count > 0 ? options->count : 1;
        // With a count of 5 and a limit of 10 s the interval is 10 / 5 = 2.000 s. The floor of 0.2
        // s keeps a large count from asking for a faster rate.
        arguments.insert(arguments.end(), {"-c", "1", "-i", decimal(std::max(0.2, options->deadline / probes))});
    } else if (options->count > 0) {
        arguments.insert(arguments.end(), {"-c", std::to_string(options->count)});
    }
    arguments.push_back(*address);

    int pipeEnds[2] = {-1, -1};
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return kExitNoReply;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // argv points into the strings of arguments, so that vector must stay unchanged until the
    // spawn. The null pointer ends the list.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, kIputilsPing, &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // The parent's write end is closed by now, since while it stayed open the read loop would
    // never see end of file after the child exits.
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        call.err << "ping: cannot run " << kIputilsPing << "\n";
        return kExitNoReply;
    }

    Tally tally;
    int replies = 0;
    // Holds the tail of a read that stopped in mid-line until a later read brings its newline.
    std::string pending;
    bool killed = false;
    for (;;) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining <= 0 && !killed) {
            ::kill(child, SIGINT); // iputils prints its summary on an interrupt
            killed = true;
        }
        pollfd readable{pipeEnds[0], POLLIN, 0};
        // Until the interrupt is sent, remaining is above 0 here, so the timeout cannot turn
        // negative and block forever. Afterwards the child has 500 ms of silence to print its
        // summary before it is killed outright.
        const int ready = ::poll(&readable, 1, killed ? 500 : static_cast<int>(std::min<long long>(remaining, 1000)));
        if (ready == 0) {
            if (killed) {
                ::kill(child, SIGKILL);
                break;
            }
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        char chunk[4096];
        const ssize_t got = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
        std::size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (const auto reply = replyLine(line)) {
                ++replies;
                call.out << *reply << "\n" << std::flush;
            } else {
                readSummary(line, tally);
            }
        }
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // Reaps the child on every way out of the loop, retrying when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Without a summary, for instance after SIGKILL, the totals come from the lines seen: 2
    // replies for a count of 5 give 5 transmitted and 60.0% loss. With neither count nor replies,
    // transmitted stays 0 and the loss is set to 100.0 without dividing.
    if (!tally.summarised) {
        tally.received = replies;
        tally.transmitted = std::max(replies, options->count);
    }
    const double loss =
        tally.transmitted > 0 ? 100.0 * (tally.transmitted - tally.received) / tally.transmitted : 100.0;
    char lossText[16] = {};
    std::snprintf(lossText, sizeof lossText, "%.1f", loss);
    call.out << "\n--- " << options->host << " ping statistics ---\n"
             << tally.transmitted << " packets transmitted, " << tally.received << " packets received, " << lossText
             << "% packet loss\n";
    return tally.received > 0 ? kExitSuccess : kExitNoReply;
}

// Options are read up to the first argument that is not one, and exactly one argument, the host,
// must then remain. Anything after the host is therefore refused.
std::optional<PingTool::Options> PingTool::parse(const std::vector<std::string>& arguments) {
    Options options;
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-q") {
            options.quiet = true;
        } else if (argument == "-o") {
            options.firstReply = true;
        } else if ((argument == "-c" || argument == "-t") && i + 1 < arguments.size()) {
            const auto value = positiveNumber(arguments[++i]);
            // Fractions are refused for both options, so "-c 2.5" is a usage error.
            if (!value || *value != std::floor(*value)) {
                return std::nullopt;
            }
            if (argument == "-c") {
                options.count = static_cast<int>(*value);
            } else {
                options.deadline = *value;
            }
        } else {
            break;
        }
    }
    if (i + 1 != arguments.size() || options.deadline <= 0) {
        return std::nullopt;
    }
    options.host = arguments[i];
    return options;
}

// "64 bytes from A: icmp_seq=1 ttl=64 time=0.051 ms" -> the target's line, counted from 0.
std::optional<std::string> PingTool::replyLine(std::string_view line) {
    if (line.find(" bytes from ") == std::string_view::npos) {
        return std::nullopt;
    }
    const auto seqAt = line.find("icmp_seq=");
    if (seqAt == std::string_view::npos) {
        return std::string(line);
    }
    // 9 is the length of "icmp_seq=", which puts digits on the first character of the number.
    const auto digits = seqAt + 9;
    int sequence = 0;
    const auto [end, error] = std::from_chars(line.data() + digits, line.data() + line.size(), sequence);
    if (error != std::errc()) {
        return std::string(line);
    }
    // Only the number is replaced: icmp_seq=1 becomes icmp_seq=0 and the text after it is kept. A
    // 0 stays 0 instead of turning negative.
    return std::string(line.substr(0, digits)) + std::to_string(sequence > 0 ? sequence - 1 : 0) +
           std::string(line.substr(static_cast<std::size_t>(end - line.data())));
}

// "2 packets transmitted, 1 received, …"
void PingTool::readSummary(std::string_view line, Tally& tally) {
    const auto transmittedAt = line.find(" packets transmitted, ");
    if (transmittedAt == std::string_view::npos) {
        return;
    }
    int transmitted = 0;
    int received = 0;
    // from_chars must find the number at the very start of the line, and stops at the first
    // character that is not a digit.
    if (std::from_chars(line.data(), line.data() + transmittedAt, transmitted).ec != std::errc()) {
        return;
    }
    const auto receivedFrom = transmittedAt + std::string_view(" packets transmitted, ").size();
    if (std::from_chars(line.data() + receivedFrom, line.data() + line.size(), received).ec != std::errc()) {
        return;
    }
    // Written only once both numbers have parsed, so a malformed line leaves the tally as it was.
    // The final true stops run from falling back on its own count.
    tally = {transmitted, received, true};
}

} // namespace platform::tools
