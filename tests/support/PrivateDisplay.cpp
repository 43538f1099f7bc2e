#include "support/PrivateDisplay.h"

#include "support/ChildProcess.h"

#include <chrono>

namespace testsupport {

std::unique_ptr<PrivateDisplay> PrivateDisplay::start() {
    std::unique_ptr<PrivateDisplay> display(new PrivateDisplay());
    std::string number;
    // Xvfb takes "-displayfd N" as two arguments; the number is appended to the second.
    display->server_ = ChildProcess::spawnAndReadLine(
        "Xvfb", {"-screen", "0", "1280x800x24", "-nolisten", "tcp", "-displayfd"}, "",
        std::chrono::seconds(15), number);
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
