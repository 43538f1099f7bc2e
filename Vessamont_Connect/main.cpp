// The menu-bar application: one instance per user, started at login by its launcher or by hand.
#include <cstdio>

#include "Platform/desktop/Application.h"
#include "Platform/runtime/Bundle.h"
#include "Vessamont_Connect/shell/AppDelegate.h"
#include "Vessamont_Connect/shell/HomeViewController.h"

int main(int argc, char** argv) {
    // Diagnostic lines reach a pipe line by line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    platform::Application application(platform::Bundle::main().bundleIdentifier(),
                                      platform::Application::Kind::graphical);
    // The popover's content is the web view host.
    vessamont::AppDelegate delegate([] { return vessamont::HomeViewController::instantiate(); });
    application.setDelegate(&delegate);
    return application.run(argc, argv);
}
