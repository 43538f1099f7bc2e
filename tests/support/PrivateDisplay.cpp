#include "support/PrivateDisplay.h"

#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace testsupport {

std::unique_ptr<PrivateDisplay> PrivateDisplay::start() {
    int fds[2];
    if (pipe(fds) != 0) {
        return nullptr;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::unique_ptr<PrivateDisplay> display(new PrivateDisplay());
    display->server_ = ChildProcess::spawn(
        "Xvfb", {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
        fds[1]);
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
    tray_ = ChildProcess::spawn("trayer",
                                {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120",
                                 "--heighttype", "pixel", "--height", "24", "--SetDockType", "false"},
                                {"DISPLAY=" + name_});
    return tray_ > 0;
}

PrivateDisplay::~PrivateDisplay() {
    ChildProcess::stop(tray_);
    ChildProcess::stop(server_);
}

} // namespace testsupport
