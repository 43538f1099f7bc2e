// A minimal XEmbed system tray for the tests: a panel window along the top left edge that owns the
// tray selection of screen 0, publishes its foreground colour (_NET_SYSTEM_TRAY_COLORS) and
// orientation, and docks each icon that asks into a square socket of its own. It has no visual
// property, so icons draw on the panel's background (parent-relative), as on a classic panel.
//
//   xembed_tray --display :N --foreground RRGGBB --background RRGGBB --ready-fd=N
//
// Once it owns the selection and has announced itself, it writes the panel's window id (decimal)
// and a newline to descriptor N. It runs until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Sockets are squares of this side and the panel is exactly as high, so a docked icon fills the
// panel from top to bottom.
constexpr int kIconSize = 24;
constexpr int kPanelWidth = 200;
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;
constexpr unsigned long kXEmbedMapped = 1;

// Icons may go away at any time; requests on a window that is gone are not our fault.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Reads six hex digits as three channels: "3366cc" becomes 0x3366cc, which the shifts split into
// 0x33, 0x66 and 0xcc. A null text, another length or a trailing non-digit gives false and leaves
// the three outputs as they were.
bool parseRgb(const char* text, unsigned& red, unsigned& green, unsigned& blue) {
    if (text == nullptr || std::strlen(text) != 6) {
        return false;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (*end != '\0') {
        return false;
    }
    red = (value >> 16) & 0xff;
    green = (value >> 8) & 0xff;
    blue = value & 0xff;
    return true;
}

// The members are filled by position from the XInternAtom list in main, so both must keep the same
// order.
struct Atoms {
    Atom selection;
    Atom manager;
    Atom opcode;
    Atom colors;
    Atom orientation;
    Atom xembed;
    Atom xembedInfo;
};

// Tells from the icon's _XEMBED_INFO property whether it wants to be visible now. It is asked once
// at docking and again at each change of the property. When the property cannot be read, for
// instance because the window is gone, the answer stays true and the later map request fails
// without effect.
bool wantsMapping(Display* display, const Atoms& atoms, Window icon) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool mapped = true; // an icon without the property is shown
    if (XGetWindowProperty(display, icon, atoms.xembedInfo, 0, 2, False, atoms.xembedInfo, &type, &format, &items,
                           &after, &data) == Success &&
        type == atoms.xembedInfo && format == 32 && items >= 2) {
        // Xlib hands out format 32 items as longs, even where a long has 64 bits, hence the cast.
        // Item 0 is the protocol version and item 1 holds the flags.
        mapped = (reinterpret_cast<unsigned long*>(data)[1] & kXEmbedMapped) != 0;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return mapped;
}

} // namespace

// Exits with 2 on bad arguments, with 1 when the display, the selection or the ready descriptor
// fails, and with 0 when another tray takes the selection over.
int main(int argc, char** argv) {
    unsigned fg[3] = {0, 0, 0};
    unsigned bg[3] = {0x80, 0x80, 0x80};
    int readyFd = -1;
    const char* displayName = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--display" && i + 1 < argc) {
            displayName = argv[++i];
        } else if (argument == "--foreground" && i + 1 < argc) {
            if (!parseRgb(argv[++i], fg[0], fg[1], fg[2])) {
                std::fprintf(stderr, "xembed_tray: bad colour %s\n", argv[i]);
                return 2;
            }
        } else if (argument == "--background" && i + 1 < argc) {
            if (!parseRgb(argv[++i], bg[0], bg[1], bg[2])) {
                std::fprintf(stderr, "xembed_tray: bad colour %s\n", argv[i]);
                return 2;
            }
        } else if (argument.rfind("--ready-fd=", 0) == 0) {
            readyFd = std::atoi(argument.c_str() + std::strlen("--ready-fd="));
        } else {
            std::fprintf(stderr, "usage: xembed_tray [--display :N] [--foreground RRGGBB] [--background RRGGBB] [--ready-fd=N]\n");
            return 2;
        }
    }

    // A null name, when --display was not given, makes Xlib use the DISPLAY variable.
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        std::fprintf(stderr, "xembed_tray: cannot open the display\n");
        return 1;
    }
    // Xlib's default handler ends the process on a protocol error, so an icon vanishing between
    // two requests would take the tray down.
    XSetErrorHandler(ignoreErrors);
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const std::string selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    const Atoms atoms{
        XInternAtom(display, selectionName.c_str(), False),
        XInternAtom(display, "MANAGER", False),
        XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False),
        XInternAtom(display, "_NET_SYSTEM_TRAY_COLORS", False),
        XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False),
        XInternAtom(display, "_XEMBED", False),
        XInternAtom(display, "_XEMBED_INFO", False),
    };

    const unsigned long background = (bg[0] << 16) | (bg[1] << 8) | bg[2]; // a 24-bit TrueColor screen
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the panel, so it stays at 0,0 where tests can
    // look for its pixels.
    attributes.override_redirect = True;
    attributes.background_pixel = background;
    // Property changes supply the time stamp for the selection below.
    attributes.event_mask = PropertyChangeMask | SubstructureNotifyMask;
    const Window panel =
        XCreateWindow(display, root, 0, 0, kPanelWidth, kIconSize, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, panel, "xembed tray");

    // Colours in 16 bits per channel: foreground, error, warning, success; only the first differs here.
    long colors[12];
    for (int i = 0; i < 12; ++i) {
        // Multiplying by 0x101 repeats the byte and so spreads 8 bits over 16: 0x33 becomes 0x3333
        // and 0xff becomes 0xffff. The index i % 3 writes the same foreground triple into all four
        // colour groups.
        colors[i] = static_cast<long>(fg[i % 3] * 0x101);
    }
    // Format 32 data is passed as an array of long, whatever the size of a long, so the array must
    // not become one of 32-bit integers.
    XChangeProperty(display, panel, atoms.colors, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(colors), 12);
    long horizontal = 0;
    XChangeProperty(display, panel, atoms.orientation, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&horizontal), 1);
    XMapRaised(display, panel);

    // The time stamp of a property change on our own window acquires the selection.
    XEvent event;
    // Appending nothing leaves the name as it is but still makes the server send a PropertyNotify.
    XChangeProperty(display, panel, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    do {
        XNextEvent(display, &event);
    } while (event.type != PropertyNotify);
    // Any property change on the panel serves, since each carries a server time. A real time
    // rather than CurrentTime is what the selection conventions ask for, and the announcement
    // below repeats it.
    const Time now = event.xproperty.time;
    XSetSelectionOwner(display, atoms.selection, panel, now);
    // XSetSelectionOwner reports no refusal, so only asking for the owner shows whether the
    // request took effect.
    if (XGetSelectionOwner(display, atoms.selection) != panel) {
        std::fprintf(stderr, "xembed_tray: another tray owns %s\n", selectionName.c_str());
        return 1;
    }
    // Tells clients listening on the root window that a tray has appeared, so icons started
    // earlier can dock now. It goes out after the ownership check, so a client that looks up the
    // owner on hearing it finds the panel.
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = atoms.manager;
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = static_cast<long>(now);
    announce.xclient.data.l[1] = static_cast<long>(atoms.selection);
    announce.xclient.data.l[2] = static_cast<long>(panel);
    XSendEvent(display, root, False, StructureNotifyMask, &announce);
    // Waits until the server has handled everything so far, so that whoever reads the ready line
    // finds the panel and its selection in place.
    XSync(display, False);

    if (readyFd >= 0) {
        const std::string line = std::to_string(panel) + "\n";
        if (write(readyFd, line.data(), line.size()) < 0) {
            return 1;
        }
        close(readyFd);
    }

    std::map<Window, Window> socketOf; // icon -> its socket
    // Only ever grows, so an icon that leaves keeps its place empty and the others do not move.
    int nextSlot = 0;
    for (;;) {
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == atoms.opcode &&
            event.xclient.data.l[1] == kRequestDock) {
            // In a tray request, item 0 is a time, item 1 the opcode and item 2 the window to
            // dock.
            const auto icon = static_cast<Window>(event.xclient.data.l[2]);
            // A repeated request from a docked icon is dropped; a second socket would replace the
            // first in the map and leave it behind empty.
            if (socketOf.count(icon) != 0) {
                continue;
            }
            const int slot = nextSlot++;
            XSetWindowAttributes socketAttributes{};
            socketAttributes.background_pixel = background;
            socketAttributes.event_mask = SubstructureNotifyMask;
            // Slots are 26 pixels apart, starting at 2: slot 0 is at x 2, slot 1 at 28, slot 2 at
            // 54. Slot 6 ends at 182 and is the last to fit wholly in the 200 pixels of the panel.
            const Window socket = XCreateWindow(display, panel, 2 + slot * (kIconSize + 2), 0, kIconSize, kIconSize, 0,
                                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                                                &socketAttributes);
            socketOf[icon] = socket;
            // Selected before the reparenting, so no later change or departure is missed. The tray
            // therefore also hears of its own reparenting, which the departure branch leaves out
            // by comparing the new parent with the socket.
            XSelectInput(display, icon, PropertyChangeMask | StructureNotifyMask);
            // When this process ends, the server moves the icon back out to the root window
            // instead of destroying it along with the socket.
            XAddToSaveSet(display, icon);
            XReparentWindow(display, icon, socket, 0, 0);
            XResizeWindow(display, icon, kIconSize, kIconSize);
            XMapWindow(display, socket);

            // Tells the icon that it is embedded and in which window. Item 2, the detail, stays
            // zero from the initialiser. With an empty event mask the server delivers the message
            // to the client that created the icon window.
            XEvent notify{};
            notify.xclient.type = ClientMessage;
            notify.xclient.window = icon;
            notify.xclient.message_type = atoms.xembed;
            notify.xclient.format = 32;
            notify.xclient.data.l[0] = CurrentTime;
            notify.xclient.data.l[1] = kEmbeddedNotify;
            notify.xclient.data.l[3] = static_cast<long>(socket);
            notify.xclient.data.l[4] = 0; // protocol version
            XSendEvent(display, icon, False, NoEventMask, &notify);
            if (wantsMapping(display, atoms, icon)) {
                XMapWindow(display, icon);
            }
            XSync(display, False);
        } else if (event.type == PropertyNotify && event.xproperty.atom == atoms.xembedInfo &&
                   socketOf.count(event.xproperty.window) != 0) {
            const Window icon = event.xproperty.window;
            // An icon shows or hides itself by changing its flags; the tray follows and keeps the
            // socket in either case.
            if (wantsMapping(display, atoms, icon)) {
                XMapWindow(display, icon);
            } else {
                XUnmapWindow(display, icon);
            }
        } else if ((event.type == DestroyNotify && socketOf.count(event.xdestroywindow.window) != 0) ||
                   (event.type == ReparentNotify && socketOf.count(event.xreparent.window) != 0 &&
                    event.xreparent.parent != socketOf[event.xreparent.window])) {
            // The icon left: its socket goes.
            const Window icon = event.type == DestroyNotify ? event.xdestroywindow.window : event.xreparent.window;
            // One departure can be reported twice, through the icon's own events and through the
            // socket's. Erasing the entry makes the second report fail the lookup above.
            XDestroyWindow(display, socketOf[icon]);
            socketOf.erase(icon);
        } else if (event.type == SelectionClear && event.xselectionclear.selection == atoms.selection) {
            return 0; // another tray took over
        }
    }
}
