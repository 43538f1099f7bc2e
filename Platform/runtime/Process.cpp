/*
 * Runs programs with posix_spawn and collects their output and exit status, or starts them
 * detached with a double fork. A captured run goes through fixed stages: create pipes, spawn,
 * close the parent's write ends, drain the pipes, then reap the child. Draining before reaping
 * matters because a child blocked on a full pipe would not exit. One deadline covers both stages,
 * and a limited run has its own process group so that it can be killed as a whole. A replacement
 * function, shared by all threads under a mutex, can answer runs without starting anything.
 */
#include "Platform/runtime/Process.h"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Sole owner of a descriptor, with -1 for none. Moving leaves -1 behind, so a descriptor is closed
// once; the early returns below rely on the destructor.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// Both ends close-on-exec from the start, so a program spawned by another thread never inherits them.
bool makePipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    p.readEnd = FileDescriptor(fds[0]);
    p.writeEnd = FileDescriptor(fds[1]);
    return true;
}

// Builds the null-terminated array that exec expects, with the executable as argv[0]: "/bin/ls"
// and {"-l"} give "/bin/ls", "-l", nullptr. The pointers lead into storage, which must stay alive
// and unchanged while argv is in use.
std::vector<char*> makeArgv(const std::string& executable, const std::vector<std::string>& arguments,
                            std::vector<std::string>& storage) {
    storage.clear();
    storage.reserve(arguments.size() + 1);
    storage.push_back(executable);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    // Pointers are taken only once storage is complete, since growth could move the strings.
    for (auto& s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Reads both pipes (either may be absent) to their end without letting one stall the other.
// False when the deadline (if any) passed first.
bool drain(FileDescriptor& out, std::string& outText, FileDescriptor& err, std::string& errText,
           std::optional<std::chrono::steady_clock::time_point> deadline) {
    char buffer[65536];
    // A descriptor that is not valid counts as finished, so with nothing captured this returns
    // true at once and the deadline is left to await().
    while (out.valid() || err.valid()) {
        pollfd fds[2];
        nfds_t count = 0;
        if (out.valid()) {
            fds[count++] = pollfd{out.get(), POLLIN, 0};
        }
        if (err.valid()) {
            fds[count++] = pollfd{err.get(), POLLIN, 0};
        }
        int timeout = -1;
        if (deadline) {
            // Rounded up, so 0.4 ms left becomes 1 and not 0, which would count as expired too
            // early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            // The cap keeps the value within int; a longer limit simply takes several rounds.
            timeout = static_cast<int>(std::min<long long>(left.count(), 60'000));
        }
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any other poll failure ends the reading with the output so far; await() still
            // applies the deadline.
            break;
        }
        if (ready == 0) {
            continue; // the deadline check above decides
        }
        for (nfds_t i = 0; i < count; ++i) {
            // Any event counts, not just POLLIN: a closed write end may show up as POLLHUP alone,
            // and only the read turns that into end of file.
            if (fds[i].revents == 0) {
                continue;
            }
            // Matched by descriptor because the position varies: once out is finished, err sits at
            // index 0.
            FileDescriptor& fd = fds[i].fd == out.get() ? out : err;
            std::string& text = fds[i].fd == out.get() ? outText : errText;
            // A single read per reported event, since a second one could block and stall the other
            // pipe.
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fd.reset();
            }
        }
    }
    return true;
}

// lost means waitpid failed for a reason other than an interruption, so there is no status to
// interpret.
enum class Waited { ended, killedForDeadline, lost };

// Waits for the child; with a deadline, kills its process group once the deadline has passed.
Waited await(pid_t pid, int& status, std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        // Without a deadline this blocks until the child ends; with one it returns at once and the
        // loop polls.
        const pid_t waited = ::waitpid(pid, &status, deadline ? WNOHANG : 0);
        if (waited == pid) {
            return Waited::ended;
        }
        if (waited < 0 && errno != EINTR) {
            return Waited::lost;
        }
        // A deadline is set only for runs with their own group, so -pid names the child's group
        // and not ours. The blocking wait that follows reaps the killed child and fills in status.
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return Waited::killedForDeadline;
        }
        // Pauses 5 ms between polls; an interrupted wait is retried without the pause.
        if (deadline && waited == 0) {
            ::usleep(5'000);
        }
    }
}

// The child starts with default signal handling and an empty mask, whatever the caller changed.
bool prepareAttributes(posix_spawnattr_t& attr, bool ownProcessGroup) {
    // On false the attributes were not initialised and must not be destroyed; on true the caller
    // destroys them.
    if (posix_spawnattr_init(&attr) != 0) {
        return false;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the blocked mask survive exec, so both are reset explicitly.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownProcessGroup) {
        // Group 0 makes the child the leader of a new group whose id is its own pid, which is what
        // kill(-pid) relies on.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // The values set above take effect only through these flags.
    posix_spawnattr_setflags(&attr, flags);
    return true;
}

} // namespace

// A run killed at its time limit reads as "uncaught signal 9", because timedOut is not consulted.
std::string ProcessResult::terminationDescription() const {
    if (!started) {
        return "not started";
    }
    if (exitedNormally) {
        return "exit " + std::to_string(exitStatus);
    }
    return "uncaught signal " + std::to_string(terminationSignal);
}

ProcessResult Process::run(const std::string& executable, const std::vector<std::string>& arguments,
                           bool captureOutput) {
    return runWithOptions(executable, arguments, ProcessOptions{captureOutput, false});
}

namespace {

// Guards standIn, which any thread may read or replace.
std::mutex standInMutex;
Process::StandIn standIn;

} // namespace

void Process::setStandIn(StandIn replacement) {
    std::lock_guard lock(standInMutex);
    standIn = std::move(replacement);
}

ProcessResult Process::runWithOptions(const std::string& executable, const std::vector<std::string>& arguments,
                                      const ProcessOptions& options) {
    // Copied under the lock and called outside it, so runs on other threads are not held up and
    // the function may itself call setStandIn() without deadlock.
    StandIn answer;
    {
        std::lock_guard lock(standInMutex);
        answer = standIn;
    }
    if (answer) {
        // The answer is returned as given apart from uncaptured output; options.timeLimit is not
        // applied to it.
        ProcessResult result = answer(executable, arguments);
        if (!options.captureOutput) {
            result.output.clear();
        }
        if (!options.captureError) {
            result.errorOutput.clear();
        }
        return result;
    }
    ProcessResult result;
    Pipe out;
    Pipe err;
    // The early returns up to the spawn hand back the default result with started false; any pipe
    // already made closes itself.
    if ((options.captureOutput && !makePipe(out)) || (options.captureError && !makePipe(err))) {
        return result;
    }

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return result;
    }
    // File actions run in the order they were added: the write ends are copied onto 1 and 2 before
    // closefrom drops the originals. The copies do not carry close-on-exec, so they survive into
    // the program. A stream that is not captured gets no action and is inherited.
    if (out.writeEnd.valid()) {
        posix_spawn_file_actions_adddup2(&actions, out.writeEnd.get(), STDOUT_FILENO);
    }
    if (err.writeEnd.valid()) {
        posix_spawn_file_actions_adddup2(&actions, err.writeEnd.get(), STDERR_FILENO);
    }
    // Descriptors someone opened without close-on-exec stay with us.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attr;
    const bool limited = options.timeLimit.count() > 0;
    if (!prepareAttributes(attr, limited)) {
        posix_spawn_file_actions_destroy(&actions);
        return result;
    }

    std::vector<std::string> storage;
    std::vector<char*> argv = makeArgv(executable, arguments, storage);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    const int rc = posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Our copies of the write ends must go, or the reads below never see the end.
    out.writeEnd.reset();
    err.writeEnd.reset();
    if (rc != 0) {
        return result;
    }
    result.started = true;

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limited) {
        // The clock starts after the spawn, and the same instant limits both reading and waiting.
        deadline = std::chrono::steady_clock::now() + options.timeLimit;
    }
    if (!drain(out.readEnd, result.output, err.readEnd, result.errorOutput, deadline)) {
        // Stop the whole group, so a helper that still holds the pipe cannot keep us waiting.
        ::kill(-pid, SIGKILL);
        result.timedOut = true;
    }

    int status = 0;
    // Also runs after a timeout in drain(), since the killed child must still be reaped or it
    // would stay a zombie.
    const Waited waited = await(pid, status, deadline);
    // started stays true while exitedNormally stays false, so succeeded() is false.
    if (waited == Waited::lost) {
        return result;
    }
    // A child that exited by itself while a helper held the pipe past the deadline still counts as
    // timed out; exitedNormally is left false so that the run cannot pass as a success.
    if (waited == Waited::killedForDeadline || result.timedOut) {
        result.timedOut = true;
        if (WIFSIGNALED(status)) {
            result.terminationSignal = WTERMSIG(status);
        }
        return result;
    }
    if (WIFEXITED(status)) {
        result.exitedNormally = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.terminationSignal = WTERMSIG(status);
    }
    return result;
}

// Forks twice: the middle process starts a new session and exits, and the grandchild, which is not
// the session leader, runs the program. The status pipe tells the outcomes apart: a successful
// exec closes its close-on-exec write end and the caller reads end of file, while a failed one
// sends errno first.
bool Process::launchDetached(const std::string& executable, const std::vector<std::string>& arguments) {
    // Everything the children need is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> storage;
    std::vector<char*> argv = makeArgv(executable, arguments, storage);
    Pipe status; // the grandchild reports a failed exec here; end of file means it started
    if (!makePipe(status)) {
        return false;
    }
    FileDescriptor devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!devNull.valid()) {
        return false;
    }
    const char* path = executable.c_str();
    char** envp = environ;

    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            // _exit skips exit handlers and stdio flushing, which would otherwise repeat the
            // caller's buffered output. Status 1 tells the caller that the second fork failed.
            _exit(grandchild < 0 ? 1 : 0);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        // Ignored signals would stay ignored across exec. SIGKILL and SIGSTOP are left out because
        // their handling cannot be changed.
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) {
                ::sigaction(sig, &defaultAction, nullptr);
            }
        }
        ::dup2(devNull.get(), STDIN_FILENO);
        ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(path, argv.data(), envp);
        // Reached only when execve failed. The descriptors above 2 were marked close-on-exec, not
        // closed, so the status pipe is still open to carry the error.
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(status.writeEnd.get(), &error, sizeof error);
        _exit(127);
    }

    // With our own write end open, the read below would never see end of file.
    status.writeEnd.reset();
    // The middle child exits at once; reaping it leaves the program to init, so no zombie stays.
    int childStatus = 0;
    while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) {
        return false;
    }
    int error = 0;
    ssize_t n;
    do {
        n = ::read(status.readEnd.get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    // 0 bytes means the exec succeeded; a failed exec delivers an int, so n is then positive.
    return n == 0;
}

} // namespace platform
