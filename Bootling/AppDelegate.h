#pragma once
// The launcher's delegate: while its own launch finishes it starts the application whose bundle
// holds it (four path components up: A.app/Contents/Library/LoginItems/<launcher>.app) and quits.
#include <string>

#include "Platform/desktop/Application.h"

namespace bootling {

class AppDelegate : public platform::ApplicationDelegate {
public:
    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override {}
    void applicationWillTerminate() override {}

    // The path without its last component, the separator before it going too ("/a/b" -> "/a",
    // "/a" -> "/", "a" -> "").
    static std::string deletingLastPathComponent(const std::string& path);
    // The application bundle that holds the launcher bundle at the path.
    static std::string applicationPath(const std::string& launcherBundlePath);
};

} // namespace bootling
