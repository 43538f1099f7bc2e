// Benchmark (not a test): publishes 1, 5, 20 and 50 servers with avahi in a private network
// namespace (scripts/private-mdns; needs root) and measures, for each, in alternating rounds: the
// time from "getServices" to the first server list that holds a server and to the first that holds
// them all, the main thread's CPU time for that, and the same two times for `avahi-browse -r` (its
// first and its last resolved line). Prints the medians and their ratios.
//   bench_discovery SOURCE_DIR [ROUNDS]
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>

#include "KivoClientKit/KivoServerCommunication.h"
#include "Platform/runtime/Process.h"
#include "Platform/web/ScriptCall.h"
#include "Vessamont_Connect/discovery/Setup.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stands in for the web view and keeps just the size of the latest server list. The loops in main
// watch that number to see when a list is complete; scripts other than setServices are ignored.
class LastList : public platform::WebView {
public:
    void evaluateJavaScript(const std::string& script) override {
        if (script.starts_with("setServices('")) {
            ++lists;
            // Each server object holds its "key" once.
            std::size_t count = 0;
            // The list is JSON inside a quoted script argument, so the quotes around key arrive
            // with a backslash before them, and the search text has to include those backslashes.
            for (std::size_t at = script.find("\\\"key\\\""); at != std::string::npos;
                 at = script.find("\\\"key\\\"", at + 1)) {
                ++count;
            }
            // Assigned, not added up: a later list that is shorter lowers the number again.
            servers = count;
        }
    }
    std::size_t servers = 0;
    std::size_t lists = 0;
};

// Counts the CPU time of the calling thread alone, so work done on other threads does not show in
// it. 2 s and 500000000 ns give 2500.0.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// A time of -1 means that the line was not seen; main takes a negative "all" as a failed round.
struct BrowseTimes {
    double first = -1; // ms to the first resolved line
    double all = -1;   // ms to the line that completes the set
};

// Runs avahi-browse -r on the private bus and times its resolved ("=") lines.
BrowseTimes timeAvahiBrowse(const std::string& bus, std::size_t wanted) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    // Taken before the fork, so starting the avahi-browse process counts towards its times.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
        // Standard output becomes the write end of the pipe. The two original descriptors can then
        // be closed, as the duplicate stays open across the exec.
        dup2(fds[1], STDOUT_FILENO);
        freopen("/dev/null", "w", stderr);
        close(fds[0]);
        close(fds[1]);
        execlp("avahi-browse", "avahi-browse", "-r", "-p", "_kivo._tcp", static_cast<char*>(nullptr));
        // Reached only when the exec fails. _exit leaves without running the parent's exit
        // handlers or flushing stdio buffers copied by the fork.
        _exit(127);
    }
    // The parent must give up its write end: while it is open, read cannot report end of file if
    // the child ends early, and the loop would go on until the deadline.
    close(fds[1]);
    BrowseTimes times;
    std::set<std::string> names;
    std::string pending;
    const auto deadline = start + std::chrono::seconds(20);
    while (names.size() < wanted && Clock::now() < deadline) {
        pollfd pfd{fds[0], POLLIN, 0};
        // Waits at most 100 ms at a time, so the 20 s deadline is checked even when no output
        // comes.
        if (poll(&pfd, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        // One time stamp per read: lines that arrive in the same chunk share it.
        const double at = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        pending.append(buffer, static_cast<std::size_t>(got));
        // A chunk may end in the middle of a line. Only lines with their newline are taken out;
        // the rest stays in pending until the next read completes it.
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.starts_with("=;")) {
                continue;
            }
            // =;interface;protocol;name;type;domain;...
            std::istringstream fields(line);
            std::string field;
            std::vector<std::string> parts;
            while (std::getline(fields, field, ';')) {
                parts.push_back(field);
            }
            // Index 3 is the service name. The set counts a service once, even when it is resolved
            // on several interfaces or protocols.
            if (parts.size() > 3) {
                names.insert(parts[3]);
            }
            if (times.first < 0) {
                times.first = at;
            }
            // Compared after the insert, so the line that brings the last missing name sets the
            // time. With one wanted server, the same line can set both times.
            if (names.size() >= wanted && times.all < 0) {
                times.all = at;
            }
        }
    }
    // Without a terminate option avahi-browse keeps browsing, so it has to be stopped; waitpid
    // then reaps it so that rounds leave no zombies behind.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    return times;
}

// Starts avahi-publish inside the namespace and returns without waiting. A record stays published
// only while its process runs, so the caller keeps the pid until the end.
pid_t publish(const std::string& netns, const std::string& bus, const std::vector<std::string>& arguments) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
        std::vector<std::string> all{"ip", "netns", "exec", netns, "avahi-publish"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // These pointers lead into the strings of "all", which must not change or grow between
        // here and the exec.
        std::vector<char*> argv;
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execvp("ip", argv.data());
        _exit(127);
    }
    return pid;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench_discovery SOURCE_DIR [ROUNDS]" << std::endl;
        return 2;
    }
    // atoi gives 0 for text that is no number, and max turns that into one round.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    if (geteuid() != 0) {
        std::cerr << "needs root (a private network namespace for avahi-daemon)" << std::endl;
        return 77;
    }
    const std::string script = std::string(argv[1]) + "/scripts/private-mdns";
    char dirTemplate[] = "/tmp/vessamont-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    // Set before the application's objects are made, so that whatever looks up these variables
    // finds the scratch directory instead of the user's own.
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    const std::string sysroot = dir + "/sysroot";
    g_mkdir_with_parents((sysroot + "/etc").c_str(), 0755);
    setenv("VESSAMONT_SYSROOT", sysroot.c_str(), 1);

    const auto started = platform::Process::run("/bin/bash", {script, "start", dir});
    std::istringstream lines(started.output);
    std::string bus;
    std::string netns;
    // The script's first output line is the bus address and its second the namespace. An empty
    // second line counts as a failed start.
    std::getline(lines, bus);
    std::getline(lines, netns);
    if (!started.succeeded() || netns.empty()) {
        std::cerr << "private-mdns did not start" << std::endl;
        return 1;
    }
    // Has to come before the discovery objects below, so that system bus connections opened from
    // here on reach the private bus.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
    g_main_context_default();

    kivo::KivoServerCommunication::Dependencies d;
    d.logger = kivo::Logger::make(dir);
    d.notificationCenter = platform::NotificationCenter::make();
    d.processorCount = 4;
    d.physicalMemory = 8LL << 30;
    d.hardwareModel = [] { return std::optional<std::string>("bench"); };
    d.cpuFrequency = [] { return std::int64_t{0}; };
    d.interfaceAddresses = [] { return std::optional<std::vector<platform::InterfaceAddress>>(); };
    d.mountedVolumePaths = [] { return std::vector<std::string>(); };
    auto engine = kivo::KivoServerCommunication::make(d);

    std::ostringstream quiet;
    // Discovery keeps its system environment; only its output is redirected, so that the results
    // stand alone on standard output.
    vessamont::BonjoourDiscovery::Environment discoveryEnvironment = vessamont::BonjoourDiscovery::Environment::system();
    discoveryEnvironment.recordSources.log = nullptr;
    discoveryEnvironment.recordSources.out = &quiet;
    discoveryEnvironment.out = &quiet;
    vessamont::Setup::Environment environment;
    environment.discovery = vessamont::BonjoourDiscovery::make(discoveryEnvironment);
    environment.scheduler = platform::TimerScheduler::mainLoop();
    environment.defaults = std::make_shared<platform::UserDefaults>(dir + "/defaults.json");
    // A bare pointer: the engine must outlive setup. It is declared earlier, as is the stream
    // "quiet", so both are destroyed after setup.
    environment.engine = engine.get();
    environment.checks = vessamont::ResolvedService::Checks::of(*engine);
    environment.checks.out = &quiet;
    environment.out = &quiet;
    environment.mainQueue = platform::DispatchQueue::main();
    vessamont::Setup setup(environment);
    auto view = std::make_shared<LastList>();
    setup.setWebview(view);

    std::vector<pid_t> publishers;
    int published = 0;
    int status = 0;
    for (const int wanted : {1, 5, 20, 50}) {
        // Publishers carry over from one size to the next, so the steps add 1, 4, 15 and 30
        // servers. This works only while the sizes ascend.
        for (; published < wanted; ++published) {
            const std::string n = std::to_string(published + 1);
            const std::string host = "server-" + n + ".local";
            publishers.push_back(publish(netns, bus, {"-a", "-R", host, "172.27.250." + n}));
            // Pads the number to four digits, so 7 becomes 0007 and 50 becomes 0050. The min keeps
            // the unsigned subtraction from wrapping for longer numbers.
            const std::string sequence = std::string(4 - std::min<std::size_t>(n.size(), 4), '0') + n;
            publishers.push_back(
                publish(netns, bus, {"-s", "-H", host, "Server " + n, "_kivo._tcp", "8080", "serial=11234567890" + sequence}));
        }
        // Let the daemon announce them first: the figure is the application's, not mDNS probing.
        const auto settle = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < settle) {
            // Does not block, so the loop can end on time while events are still handled during
            // the wait.
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        std::vector<double> appFirst, appAll, appCpu, browseFirst, browseAll;
        for (int round = 0; round < rounds; ++round) {
            // The previous run has ended, so this request starts a run of its own.
            while (environment.discovery->isResolvingServices()) {
                g_main_context_iteration(nullptr, TRUE);
            }
            // Without this reset the previous round's count would end the wait below at once.
            view->servers = 0;
            const double cpuBefore = threadCpuMs();
            const auto start = Clock::now();
            double first = -1;
            setup.getServices();
            const auto deadline = start + std::chrono::seconds(20);
            while (view->servers < static_cast<std::size_t>(wanted) && Clock::now() < deadline) {
                // Blocks until there is something to dispatch, so idle waiting adds next to
                // nothing to the CPU figure.
                g_main_context_iteration(nullptr, TRUE);
                if (first < 0 && view->servers > 0) {
                    first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                }
            }
            const double all = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // A round that timed out is not recorded and ends this size; earlier complete rounds
            // are still reported.
            if (view->servers < static_cast<std::size_t>(wanted)) {
                std::cout << wanted << " servers: no complete list within 20 s" << std::endl;
                status = 1;
                break;
            }
            appFirst.push_back(first);
            appAll.push_back(all);
            // Read before avahi-browse is timed, because that also runs on this thread.
            appCpu.push_back(threadCpuMs() - cpuBefore);
            const BrowseTimes browse = timeAvahiBrowse(bus, static_cast<std::size_t>(wanted));
            if (browse.all < 0) {
                std::cout << wanted << " servers: avahi-browse did not resolve them all within 20 s" << std::endl;
                status = 1;
                break;
            }
            browseFirst.push_back(browse.first);
            browseAll.push_back(browse.all);
        }
        // Without a complete round on both sides there is no ratio to print; status is already 1
        // by then.
        if (appAll.empty() || browseAll.empty()) {
            continue;
        }
        // Each ratio divides two medians and is not a median of per-round ratios. Above 1 means
        // the application took longer: 300 ms against 200 ms gives 1.50.
        std::printf("%2d servers, median of %zu: first listed %.0f ms (avahi-browse -r %.0f ms, ratio %.2f); "
                    "all listed %.0f ms (avahi-browse -r %.0f ms, ratio %.2f); main-thread CPU %.1f ms, %.2f ms per server\n",
                    wanted, appAll.size(), median(appFirst), median(browseFirst), median(appFirst) / median(browseFirst),
                    median(appAll), median(browseAll), median(appAll) / median(browseAll), median(appCpu),
                    median(appCpu) / wanted);
        std::fflush(stdout);
    }
    // Publishers go first, then the daemon, and the scratch directory last, since the stop command
    // is still given its path.
    for (const pid_t pid : publishers) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    platform::Process::run("/bin/bash", {script, "stop", dir});
    platform::Process::run("/bin/rm", {"-rf", dir});
    return status;
}
