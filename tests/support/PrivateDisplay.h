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
    // None when Xvfb cannot be started.
    static std::unique_ptr<PrivateDisplay> start();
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
