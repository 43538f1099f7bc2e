// The login launcher: started at login, it starts the application that contains it and quits.
#include "Bootling/AppDelegate.h"
#include "Platform/desktop/Application.h"
#include "Platform/runtime/Bundle.h"

int main(int argc, char** argv) {
    platform::Application application(platform::Bundle::main().bundleIdentifier(),
                                      platform::Application::Kind::background);
    bootling::AppDelegate delegate;
    application.setDelegate(&delegate);
    return application.run(argc, argv);
}
