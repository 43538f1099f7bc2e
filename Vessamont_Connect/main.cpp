// The menu-bar application: one instance per user, started at login by its launcher or by hand.
#include <cstdio>

#include "Platform/Application.h"
#include "Platform/Bundle.h"
#include "Vessamont_Connect/AppDelegate.h"

int main(int argc, char** argv) {
    // Diagnostic lines reach a pipe line by line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    platform::Application application(platform::Bundle::main().bundleIdentifier(),
                                      platform::Application::Kind::graphical);
    // The popover's content (the web view host) is given to the delegate here once it exists.
    vessamont::AppDelegate delegate;
    application.setDelegate(&delegate);
    return application.run(argc, argv);
}
