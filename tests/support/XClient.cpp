/*
 * Drives and inspects an X display over one Xlib connection: input goes out as XTest events
 * followed by XSync, and searches walk the window tree from the default root through visit() until
 * a visitor accepts a window. The connection is adopted by XErrorTolerance, so a window that
 * vanishes during a walk makes one query fail instead of ending the process. Apart from
 * connected(), the methods use the connection without testing it, so a caller checks connected()
 * first.
 */
#include "support/XClient.h"

#include "support/XErrorTolerance.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {
namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Asks for one unit of any type, since only the property's presence matters. The call also returns
// Success when the window lacks the property; type None tells the two apart.
bool hasProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type,
                                          &format, &items, &after, &data);
    // Xlib allocates a buffer even for a property of zero length, so it is freed whatever the item
    // count.
    if (data != nullptr) {
        XFree(data);
    }
    return status == Success && type != None;
}

// Visits the window and all its descendants until the visitor returns true.
bool visit(Display* display, Window window, const std::function<bool(Window)>& visitor) {
    if (visitor(window)) {
        return true;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Zero means the window went away after its parent listed it: no match here, and the caller
    // goes on with the siblings.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return false;
    }
    bool found = false;
    // Children are listed from the bottom of the stacking order up, so of several matching
    // siblings the lowest one is found first.
    for (unsigned int i = 0; i < count && !found; ++i) {
        found = visit(display, children[i], visitor);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

} // namespace

XClient::XClient(const std::string& display) {
    // Null when the display cannot be opened; adopt() ignores null and connected() then reports
    // false.
    display_ = XOpenDisplay(display.c_str());
    XErrorTolerance::adopt(display_); // a window found may be gone by the next request
}

XClient::~XClient() {
    if (display_ != nullptr) {
        if (window_ != 0) {
            XDestroyWindow(dpy(display_), window_);
        }
        // Closing the connection still syncs with the server and can deliver pending errors, so it
        // stays adopted until this has returned. Afterwards the pointer serves release() only as a
        // key.
        XCloseDisplay(dpy(display_));
        XErrorTolerance::release(display_);
    }
}

void XClient::focusOwnWindow() {
    Display* d = dpy(display_);
    // The window is made on the first call and kept; later calls only take the focus back.
    if (window_ == 0) {
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 900, 600, 100, 100, 0, 0, 0);
        XStoreName(d, window_, "another application");
        // Selected before mapping: a MapNotify sent earlier would be lost and the loop below would
        // wait forever.
        XSelectInput(d, window_, StructureNotifyMask);
        XMapRaised(d, window_);
        XEvent event;
        do {
            // Other structure events, such as a ConfigureNotify, are read and skipped. The wait
            // matters because focusing a window that is not yet viewable is a BadMatch, which the
            // adopted connection would drop silently.
            XWindowEvent(d, window_, StructureNotifyMask, &event);
        } while (event.type != MapNotify);
    }
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
}

void XClient::click(int x, int y, int button) {
    Display* d = dpy(display_);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    // XSync waits for the server only, not for the application that receives the event; the pauses
    // give that application time to handle the motion before the press, and the press before the
    // release. Screen -1 means the one the pointer is on.
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, CurrentTime);
    XSync(d, False);
}

void XClient::moveTo(int x, int y) {
    Display* d = dpy(display_);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
}

void XClient::pressLeft() { pressButton(1); }

void XClient::releaseLeft() { releaseButton(1); }

void XClient::pressButton(int button) {
    Display* d = dpy(display_);
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, CurrentTime);
    XSync(d, False);
}

void XClient::releaseButton(int button) {
    Display* d = dpy(display_);
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, CurrentTime);
    XSync(d, False);
}

void XClient::typeKey(unsigned long keysym, bool control) {
    Display* d = dpy(display_);
    const KeyCode controlKey = XKeysymToKeycode(d, XK_Control_L);
    // A key code names a key without its modifiers: XK_a and XK_A give the same code, and Shift is
    // not pressed here.
    const KeyCode key = XKeysymToKeycode(d, keysym);
    if (control) {
        XTestFakeKeyEvent(d, controlKey, True, CurrentTime);
    }
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    // Control goes up after the key, so both key events arrive with it held.
    if (control) {
        XTestFakeKeyEvent(d, controlKey, False, CurrentTime);
    }
    XSync(d, False);
}

bool XClient::isViewable(const std::string& title) {
    Display* d = dpy(display_);
    bool viewable = false;
    visit(d, DefaultRootWindow(d), [&](Window w) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) != 0 && name != nullptr) {
            // Compared before XFree, as the name belongs to Xlib. A window with the right title
            // that is not viewable does not end the walk, since another may share the title.
            const bool match = title == name;
            XFree(name);
            XWindowAttributes attributes{};
            if (match && XGetWindowAttributes(d, w, &attributes) != 0 && attributes.map_state == IsViewable) {
                viewable = true;
                return true;
            }
        }
        return false;
    });
    return viewable;
}

std::optional<XRect> XClient::windowFrame(const std::string& title) {
    Display* d = dpy(display_);
    std::optional<XRect> frame;
    visit(d, DefaultRootWindow(d), [&](Window w) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) == 0 || name == nullptr) {
            return false;
        }
        const bool match = title == name;
        XFree(name);
        XWindowAttributes attributes{};
        if (!match || XGetWindowAttributes(d, w, &attributes) == 0 || attributes.map_state != IsViewable) {
            return false;
        }
        int x = 0;
        int y = 0;
        Window child = 0;
        // The attributes give a position relative to the parent, which may be a window manager's
        // frame, so the window's own origin is translated to the root. At (4, 24) inside a frame
        // at (100, 50) it becomes (104, 74).
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        frame = XRect{x, y, attributes.width, attributes.height};
        return true;
    });
    return frame;
}

std::optional<XPoint> XClient::trayIconCenter() {
    Display* d = dpy(display_);
    const Atom xembed = XInternAtom(d, "_XEMBED_INFO", False);
    std::optional<XPoint> centre;
    visit(d, DefaultRootWindow(d), [&](Window w) {
        XWindowAttributes attributes{};
        if (!hasProperty(d, w, xembed) || XGetWindowAttributes(d, w, &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            return false;
        }
        int x = 0;
        int y = 0;
        Window child = 0;
        // Translates the middle of the window rather than its origin: for a 22 by 22 icon the
        // local point is (11, 11).
        XTranslateCoordinates(d, w, DefaultRootWindow(d), attributes.width / 2, attributes.height / 2, &x, &y,
                              &child);
        centre = XPoint{x, y};
        return true;
    });
    return centre;
}

std::optional<XPoint> XClient::drawnSpotCenter(int x, int y, int width, int height) {
    Display* d = dpy(display_);
    // Fails, for example, when the area reaches beyond the screen; the error is dropped and the
    // null image becomes an empty result.
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    const unsigned long background = XGetPixel(image, 0, 0);
    // The box starts inside out, so the first differing pixel sets all four sides, and a right
    // side still at -1 means nothing was drawn.
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            if (XGetPixel(image, column, row) != background) {
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    XDestroyImage(image);
    if (right < 0) {
        return std::nullopt;
    }
    // The box is relative to the area, so its middle is added to the area's corner. With x 100, y
    // 0 and drawn columns 4 to 19 and rows 6 to 17, the result is (111, 11).
    return XPoint{x + (left + right) / 2, y + (top + bottom) / 2};
}

bool XClient::hasViewableWindowOfType(const std::string& type) {
    Display* d = dpy(display_);
    const Atom property = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom wanted = XInternAtom(d, type.c_str(), False);
    return visit(d, DefaultRootWindow(d), [&](Window w) {
        Atom actual = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool match = false;
        if (XGetWindowProperty(d, w, property, 0, 8, False, XA_ATOM, &actual, &format, &items, &after, &data) ==
                Success &&
            data != nullptr) {
            // The property is a list of types in order of preference, and a match at any of the
            // first eight places counts. Xlib hands out 32-bit items as C longs, the size of Atom,
            // so the cast holds on 64-bit systems too.
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < items; ++i) {
                match = match || atoms[i] == wanted;
            }
            XFree(data);
        }
        XWindowAttributes attributes{};
        return match && XGetWindowAttributes(d, w, &attributes) != 0 && attributes.map_state == IsViewable;
    });
}

} // namespace testsupport
