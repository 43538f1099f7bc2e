#include "support/PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

void stopProcess(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

pid_t PrivateDisplay::spawn(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& display, int keepFd) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) {
            env.emplace_back(*e);
        }
    }
    if (!display.empty()) {
        env.push_back("DISPLAY=" + display);
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
    (void)keepFd; // inherited: opened without close-on-exec
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(devnull);
    return pid;
}

std::unique_ptr<PrivateDisplay> PrivateDisplay::start() {
    int fds[2];
    if (pipe(fds) != 0) {
        return nullptr;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::unique_ptr<PrivateDisplay> display(new PrivateDisplay());
    display->server_ = spawn("Xvfb",
                             {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                              "-nolisten", "tcp"},
                             "", fds[1]);
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (display->server_ > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        return nullptr;
    }
    display->name_ = ":" + number;
    return display;
}

bool PrivateDisplay::startTray() {
    tray_ = spawn("trayer",
                  {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120",
                   "--heighttype", "pixel", "--height", "24", "--SetDockType", "false"},
                  name_, -1);
    return tray_ > 0;
}

PrivateDisplay::~PrivateDisplay() {
    stopProcess(tray_);
    stopProcess(server_);
}

} // namespace testsupport
