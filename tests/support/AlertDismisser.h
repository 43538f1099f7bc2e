#pragma once
// Answers the modal alerts of the code under test as a user would: while the main loop runs (also
// inside an alert's own loop, where the test's own code is blocked), each alert dialog that shows is
// recorded and dismissed with the chosen button. Main thread only.
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class AlertDismisser {
public:
    struct Seen {
        std::string messageText;
        std::string informativeText;
        std::vector<std::string> buttons;
        bool modal = false;
        bool hadParent = false;
        std::string parentTitle;
    };

    explicit AlertDismisser(int button = 0);
    ~AlertDismisser();
    AlertDismisser(const AlertDismisser&) = delete;
    AlertDismisser& operator=(const AlertDismisser&) = delete;

    const std::vector<Seen>& seen() const { return seen_; }
    // Runs when an alert shows, before it is dismissed (inside the alert's own loop).
    void setOnShown(std::function<void(const Seen&)> callback) { onShown_ = std::move(callback); }

private:
    static int poll(void* data);
    int button_;
    std::function<void(const Seen&)> onShown_;
    unsigned source_ = 0;
    std::vector<Seen> seen_;
};

} // namespace testsupport
