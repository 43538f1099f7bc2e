#pragma once
// A modal alert: a message dialog transient for the application's active window, with the given
// buttons (the first is the default), that returns which button dismissed it. It always runs on
// the main thread: called there, it runs its own nested loop; called from any other thread, it hands
// the dialog to the main thread and waits until the user has dismissed it.
#include <string>
#include <vector>

namespace platform {

class ModalAlert {
public:
    enum class Style { informational, warning, critical };

    std::string messageText;
    std::string informativeText;
    Style style = Style::warning;
    // Left to right as the user reads them; empty means one "OK".
    std::vector<std::string> buttons;

    // The index of the button that dismissed the alert (0 = the first); closing the dialog
    // otherwise (Escape, the window's close button) answers as the last button does.
    int runModal() const;

    // The alerts being shown now (for the tests and for callers that must not stack alerts).
    static int shownCount();
};

} // namespace platform
