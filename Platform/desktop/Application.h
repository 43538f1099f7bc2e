#pragma once
// The application object: one instance per user, owning its identifier as a bus name while it runs,
// so that starting the program again reaches the running instance as a reopen. A graphical
// application initialises GTK; a background one (the launcher) needs no display.
#include <atomic>
#include <memory>
#include <string>

namespace platform {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationWillTerminate() {}
    // Another start of the program while this one runs. The result is not looked at.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) {
        (void)hasVisibleWindows;
        return true;
    }
};

class Application {
public:
    enum class Kind { graphical, background };

    // Made first in main(), before any thread starts: it also makes GLib's default main context.
    Application(std::string identifier, Kind kind);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The process's application object (the one made last), or null.
    static Application* shared();

    // Not owned; must outlive run(). Read from any thread.
    void setDelegate(ApplicationDelegate* delegate) { delegate_.store(delegate); }
    ApplicationDelegate* delegate() const { return delegate_.load(); }
    const std::string& identifier() const { return identifier_; }

    // Runs the main loop until terminate() (or SIGTERM, SIGINT, SIGHUP); returns the exit status.
    // A second start while an instance with the same identifier runs only reopens that one (over
    // the session bus they share), or ends at once (0) when there is no bus between them.
    int run(int argc, char** argv);
    // Ends the main loop; applicationWillTerminate runs before run() returns. Main thread.
    void terminate();

    // Makes the application the active one: its last shown window comes to the front with the
    // focus, unless one of its windows has the focus already. The desktop offers one way to do it,
    // whether or not other applications are ignored. Main thread, with GTK initialised.
    static void activate(bool ignoringOtherApps);

private:
    struct Impl;
    std::string identifier_;
    Kind kind_;
    std::atomic<ApplicationDelegate*> delegate_{nullptr};
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
