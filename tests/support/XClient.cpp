#include "support/XClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {
namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

bool hasProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type,
                                          &format, &items, &after, &data);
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
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return false;
    }
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        found = visit(display, children[i], visitor);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

} // namespace

XClient::XClient(const std::string& display) { display_ = XOpenDisplay(display.c_str()); }

XClient::~XClient() {
    if (display_ != nullptr) {
        if (window_ != 0) {
            XDestroyWindow(dpy(display_), window_);
        }
        XCloseDisplay(dpy(display_));
    }
}

void XClient::focusOwnWindow() {
    Display* d = dpy(display_);
    if (window_ == 0) {
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 900, 600, 100, 100, 0, 0, 0);
        XStoreName(d, window_, "another application");
        XSelectInput(d, window_, StructureNotifyMask);
        XMapRaised(d, window_);
        XEvent event;
        do {
            XWindowEvent(d, window_, StructureNotifyMask, &event);
        } while (event.type != MapNotify);
    }
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
}

void XClient::click(int x, int y) {
    Display* d = dpy(display_);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void XClient::moveTo(int x, int y) {
    Display* d = dpy(display_);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
}

void XClient::pressLeft() {
    Display* d = dpy(display_);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
}

void XClient::releaseLeft() {
    Display* d = dpy(display_);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void XClient::typeKey(unsigned long keysym, bool control) {
    Display* d = dpy(display_);
    const KeyCode controlKey = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode key = XKeysymToKeycode(d, keysym);
    if (control) {
        XTestFakeKeyEvent(d, controlKey, True, CurrentTime);
    }
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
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
        XTranslateCoordinates(d, w, DefaultRootWindow(d), attributes.width / 2, attributes.height / 2, &x, &y,
                              &child);
        centre = XPoint{x, y};
        return true;
    });
    return centre;
}

} // namespace testsupport
