/*
 * Finds the enclosing application by cutting the launcher's own bundle path as text, without
 * looking at the disk, then asks the workspace to launch the result and ends the launcher.
 */
#include "Bootling/AppDelegate.h"

#include "Platform/network/Workspace.h"
#include "Platform/runtime/Bundle.h"

namespace bootling {

std::string AppDelegate::deletingLastPathComponent(const std::string& path) {
    std::string p = path;
    // Trailing separators go first, so "/a/b/" gives "/a" and not "/a/b"; the size test keeps a
    // lone "/".
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    if (slash == 0) {
        return "/";
    }
    p.resize(slash);
    // A doubled separator leaves one behind: "a//b" is cut to "a/" and then to "a".
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    return p;
}

std::string AppDelegate::applicationPath(const std::string& launcherBundlePath) {
    std::string path = launcherBundlePath;
    // A path that is too short settles at "/" or "" and stays there.
    for (int i = 0; i < 4; ++i) {
        path = deletingLastPathComponent(path);
    }
    return path;
}

void AppDelegate::applicationWillFinishLaunching() {
    const std::string application = applicationPath(platform::Bundle::main().bundlePath());
    // Success and failure are treated alike: the launcher's only job ends here.
    platform::Workspace::shared().launchApplication(application);
    if (platform::Application* app = platform::Application::shared()) {
        app->terminate();
    }
}

} // namespace bootling
