// Benchmark (not a test): publishes 1, 5 and 20 servers with avahi in a private network namespace
// (scripts/private-mdns; needs root) and measures, for each, the time from "getServices" to the
// first server list that holds them all.
//   bench_discovery SOURCE_DIR
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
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

class LastList : public platform::WebView {
public:
    void evaluateJavaScript(const std::string& script) override {
        if (script.starts_with("setServices('")) {
            // Each server object holds its "key" once.
            std::size_t count = 0;
            for (std::size_t at = script.find("\\\"key\\\""); at != std::string::npos;
                 at = script.find("\\\"key\\\"", at + 1)) {
                ++count;
            }
            servers = count;
        }
    }
    std::size_t servers = 0;
};

pid_t publish(const std::string& netns, const std::string& bus, const std::vector<std::string>& arguments) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
        std::vector<std::string> all{"ip", "netns", "exec", netns, "avahi-publish"};
        all.insert(all.end(), arguments.begin(), arguments.end());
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
        std::cerr << "usage: bench_discovery SOURCE_DIR" << std::endl;
        return 2;
    }
    if (geteuid() != 0) {
        std::cerr << "needs root (a private network namespace for avahi-daemon)" << std::endl;
        return 77;
    }
    const std::string script = std::string(argv[1]) + "/scripts/private-mdns";
    char dirTemplate[] = "/tmp/vessamont-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    const std::string sysroot = dir + "/sysroot";
    g_mkdir_with_parents((sysroot + "/etc").c_str(), 0755);
    setenv("VESSAMONT_SYSROOT", sysroot.c_str(), 1);

    const auto started = platform::Process::run("/bin/bash", {script, "start", dir});
    std::istringstream lines(started.output);
    std::string bus;
    std::string netns;
    std::getline(lines, bus);
    std::getline(lines, netns);
    if (!started.succeeded() || netns.empty()) {
        std::cerr << "private-mdns did not start" << std::endl;
        return 1;
    }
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
    vessamont::BonjoourDiscovery::Environment discoveryEnvironment = vessamont::BonjoourDiscovery::Environment::system();
    discoveryEnvironment.recordSources.log = nullptr;
    discoveryEnvironment.recordSources.out = &quiet;
    discoveryEnvironment.out = &quiet;
    vessamont::Setup::Environment environment;
    environment.discovery = vessamont::BonjoourDiscovery::make(discoveryEnvironment);
    environment.scheduler = platform::TimerScheduler::mainLoop();
    environment.defaults = std::make_shared<platform::UserDefaults>(dir + "/defaults.json");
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
    for (const int wanted : {1, 5, 20}) {
        for (; published < wanted; ++published) {
            const std::string n = std::to_string(published + 1);
            const std::string host = "server-" + n + ".local";
            publishers.push_back(publish(netns, bus, {"-a", "-R", host, "172.27.250." + n}));
            const std::string sequence = std::string(4 - std::min<std::size_t>(n.size(), 4), '0') + n;
            publishers.push_back(
                publish(netns, bus, {"-s", "-H", host, "Server " + n, "_kivo._tcp", "8080", "serial=11234567890" + sequence}));
        }
        // Let the daemon announce them first: the figure is the application's, not mDNS probing.
        const auto settle = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < settle) {
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        view->servers = 0;
        const auto start = Clock::now();
        setup.getServices();
        const auto deadline = start + std::chrono::seconds(20);
        while (view->servers < static_cast<std::size_t>(wanted) && Clock::now() < deadline) {
            g_main_context_iteration(nullptr, TRUE);
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (view->servers < static_cast<std::size_t>(wanted)) {
            std::cout << wanted << " servers: no complete list within 20 s" << std::endl;
            status = 1;
        } else {
            std::cout << wanted << " servers: first complete list after " << elapsed.count() << " ms" << std::endl;
        }
    }
    for (const pid_t pid : publishers) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    platform::Process::run("/bin/bash", {script, "stop", dir});
    platform::Process::run("/bin/rm", {"-rf", dir});
    return status;
}
