#pragma once
// A private X server (Xvfb on a free display) for tests that depend on focus and pointer clicks, so
// that tests running side by side never take each other's focus; optionally a tray host on it.
// Both end with the test program at the latest.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class PrivateDisplay {
public:
    // None when Xvfb cannot be started. Its screen is scale() times 1280x800, so that the same
    // windows fit at any scale.
    static std::unique_ptr<PrivateDisplay> start();
    // The scale GTK draws at in this test run (GDK_SCALE; 1 when unset or not above 1).
    static int scale();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const std::string& name() const { return name_; } // ":N"
    // Starts a tray host (trayer) along the top left edge; false when it cannot be started.
    bool startTray();

private:
    PrivateDisplay() = default;

    std::string name_;
    pid_t server_ = -1;
    pid_t tray_ = -1;
};

} // namespace testsupport
