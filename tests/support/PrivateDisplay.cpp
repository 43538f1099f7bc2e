/*
 * Runs Xvfb, and on request a tray host, as child processes that end with the object. start()
 * reads the display number that Xvfb reports, and startTray() passes it on as DISPLAY.
 */
#include "support/PrivateDisplay.h"

#include "support/ChildProcess.h"

#include <chrono>
#include <cstdlib>

namespace testsupport {

std::unique_ptr<PrivateDisplay> PrivateDisplay::start() {
    std::unique_ptr<PrivateDisplay> display(new PrivateDisplay());
    std::string number;
    const std::string screen = std::to_string(1280 * scale()) + "x" + std::to_string(800 * scale()) + "x24";
    // Xvfb takes "-displayfd N" as two arguments; the number is appended to the second.
    display->server_ = ChildProcess::spawnAndReadLine(
        "Xvfb", {"-screen", "0", screen, "-nolisten", "tcp", "-displayfd"}, "",
        std::chrono::seconds(15), number);
    // No number means no usable server; returning destroys display, whose destructor handles
    // server_.
    if (number.empty()) {
        return nullptr;
    }
    display->name_ = ":" + number;
    return display;
}

int PrivateDisplay::scale() {
    const char* value = std::getenv("GDK_SCALE");
    // atoi() gives 0 for text that is no number, so that also means 1. A value of 2 makes the
    // screen 2560x1600.
    return value != nullptr && std::atoi(value) > 1 ? std::atoi(value) : 1;
}

bool PrivateDisplay::startTray() {
    tray_ = ChildProcess::spawn("trayer",
                                {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120",
                                 "--heighttype", "pixel", "--height", "24", "--SetDockType", "false"},
                                {"DISPLAY=" + name_});
    return tray_ > 0;
}

PrivateDisplay::~PrivateDisplay() {
    // The tray goes first, while its X server is still there.
    ChildProcess::stop(tray_);
    ChildProcess::stop(server_);
}

} // namespace testsupport
