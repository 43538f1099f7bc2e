#pragma once
// A second X client for tests: stands for "another application" (a window that takes the focus),
// clicks with the pointer through XTest, and finds windows on the display.
#include <optional>
#include <string>

namespace testsupport {

struct XPoint {
    int x = 0;
    int y = 0;
};

struct XRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return display_ != nullptr; }
    // Maps a small window of this client and gives it the input focus.
    void focusOwnWindow();
    // A click (press and release) at the screen position: button 1 is the left, 3 the right one.
    void click(int x, int y, int button = 1);
    // Moves the pointer to the screen position (real enter and leave events follow).
    void moveTo(int x, int y);
    // Presses or releases the left button where the pointer is.
    void pressLeft();
    void releaseLeft();
    // The same for any button (3 is the right one).
    void pressButton(int button);
    void releaseButton(int button);
    // Presses and releases the key of the X key symbol (for example XK_a), with Control held when asked.
    void typeKey(unsigned long keysym, bool control = false);
    // Whether a top-level window with this title is mapped and viewable.
    bool isViewable(const std::string& title);
    // Where the viewable top-level window with this title is on screen.
    std::optional<XRect> windowFrame(const std::string& title);
    // The centre of the window that a tray host embedded (it carries _XEMBED_INFO), if any.
    std::optional<XPoint> trayIconCenter();
    // The centre of what is drawn in the screen area on a plain background (the colour of its top
    // left pixel), if anything is.
    std::optional<XPoint> drawnSpotCenter(int x, int y, int width, int height);
    // Whether a window of this _NET_WM_WINDOW_TYPE (e.g. "_NET_WM_WINDOW_TYPE_POPUP_MENU") is viewable.
    bool hasViewableWindowOfType(const std::string& type);

private:
    void* display_ = nullptr; // Display*
    unsigned long window_ = 0;
};

} // namespace testsupport
