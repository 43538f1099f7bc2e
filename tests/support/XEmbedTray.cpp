/*
 * Starts the tray program as a child process, reads its panel's window number from the ready line,
 * and opens a separate connection through which setForeground() rewrites the colour property on
 * that window. The destructor closes the connection, then stops the child.
 */
#include "support/XEmbedTray.h"

#include "support/ChildProcess.h"
#include "support/XErrorTolerance.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace testsupport {
namespace {

std::string hex(const Rgb& colour) {
    // Six digits and the terminator fit because each channel is masked to two digits.
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", colour.red & 0xff, colour.green & 0xff, colour.blue & 0xff);
    return text;
}

} // namespace

std::unique_ptr<XEmbedTray> XEmbedTray::start(const std::string& display, const Rgb& foreground,
                                              const Rgb& background) {
    std::unique_ptr<XEmbedTray> tray(new XEmbedTray());
    tray->background_ = background;
    std::string panel;
    tray->pid_ = ChildProcess::spawnAndReadLine(
        VESSAMONT_XEMBED_TRAY,
        {"--display", display, "--foreground", hex(foreground), "--background", hex(background)}, "--ready-fd=",
        std::chrono::seconds(10), panel);
    if (tray->pid_ <= 0 || panel.empty()) {
        // Returning early destroys the half-built tray, whose destructor skips the connection and
        // stops the child.
        return nullptr;
    }
    tray->panel_ = std::stoul(panel);
    tray->display_ = XOpenDisplay(display.c_str());
    if (tray->display_ == nullptr) {
        return nullptr;
    }
    XErrorTolerance::adopt(tray->display_); // the panel may already be gone when a test recolours it
    return tray;
}

XEmbedTray::~XEmbedTray() {
    if (display_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(display_));
        XErrorTolerance::release(display_);
    }
    ChildProcess::stop(pid_);
}

void XEmbedTray::setForeground(const Rgb& foreground) {
    auto* display = static_cast<Display*>(display_);
    long colors[12];
    const int channels[3] = {foreground.red, foreground.green, foreground.blue};
    for (int i = 0; i < 12; ++i) {
        // Four colours of three channels, all set to the foreground. Multiplying by 0x101 widens 8
        // bits to 16: 0x80 becomes 0x8080 and 0xff becomes 0xffff. Format 32 takes an array of
        // longs.
        colors[i] = static_cast<long>(channels[i % 3] * 0x101);
    }
    XChangeProperty(display, panel_, XInternAtom(display, "_NET_SYSTEM_TRAY_COLORS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(colors), 12);
    XSync(display, False);
}

} // namespace testsupport
