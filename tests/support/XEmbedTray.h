#pragma once
// A system tray of the tests' own on a private X server (tests/tools/xembed-tray.cpp): it owns the
// tray selection, docks icons by XEmbed into square sockets along the top left edge, and publishes
// a foreground colour in _NET_SYSTEM_TRAY_COLORS, which the test can change as a panel does when
// its theme changes. Ends with the object, or with the test program at the latest.
#include <sys/types.h>

#include <memory>
#include <string>

#include "support/GtkTestDisplay.h"

namespace testsupport {

class XEmbedTray {
public:
    // None when the tray cannot be started or does not get the selection.
    static std::unique_ptr<XEmbedTray> start(const std::string& display, const Rgb& foreground, const Rgb& background);
    ~XEmbedTray();
    XEmbedTray(const XEmbedTray&) = delete;
    XEmbedTray& operator=(const XEmbedTray&) = delete;

    // Publishes a new foreground colour (the error, warning and success colours follow it).
    void setForeground(const Rgb& foreground);
    const Rgb& background() const { return background_; }

private:
    XEmbedTray() = default;

    pid_t pid_ = -1;
    void* display_ = nullptr; // Display*, our own connection for changing the panel's properties
    unsigned long panel_ = 0;
    Rgb background_;
};

} // namespace testsupport
