/*
 * Keeps a set of adopted connections behind one mutex and installs a single error handler, on the
 * first adoption, that looks the failing connection up in that set. Xlib has one handler per
 * process, so the replaced one is remembered and called for the rest.
 */
#include "support/XErrorTolerance.h"

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace testsupport {
namespace {

struct Adopted {
    std::mutex mutex;
    std::set<Display*> displays;
    bool installed = false;
    XErrorHandler previous = nullptr;
};

// Never destroyed: a connection may report an error while the process exits.
Adopted& adopted() {
    static auto* const state = new Adopted;
    return *state;
}

int onError(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(adopted().mutex);
        if (adopted().displays.contains(display)) {
            return 0;
        }
        previous = adopted().previous;
    }
    // Called with the mutex released, so a previous handler that adopts or releases a connection
    // cannot deadlock.
    return previous != nullptr ? previous(display, event) : 0;
}

} // namespace

void XErrorTolerance::adopt(void* display) {
    if (display == nullptr) {
        return;
    }
    std::lock_guard lock(adopted().mutex);
    if (!adopted().installed) {
        adopted().previous = XSetErrorHandler(onError);
        adopted().installed = true;
    }
    adopted().displays.insert(static_cast<Display*>(display));
}

void XErrorTolerance::release(void* display) {
    std::lock_guard lock(adopted().mutex);
    adopted().displays.erase(static_cast<Display*>(display));
}

} // namespace testsupport
