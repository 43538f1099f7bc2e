#pragma once
// What the set-up wizard's screens reach around them: the configuration engine, the notification
// centre it posts on, the debug log, the popover, the outside-click gate, the home view and the
// application. Scenes take the current environment when they are made; system() gives the
// application's shared ones, tests install their own (over KivoServerCommunication::make).
#include <functional>
#include <memory>
#include <string>

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "Platform/desktop/ContentWindow.h"
#include "Platform/desktop/ViewController.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Vessamont_Connect/shell/OutsideClickHold.h"

namespace vessamont {

struct SetupEnvironment {
    std::shared_ptr<kivo::KivoServerCommunication> engine;
    // Where the engine posts its progress and the steps post their status texts.
    std::shared_ptr<platform::NotificationCenter> notificationCenter;
    std::shared_ptr<kivo::Logger> logger;
    // The popover (null when there is none). Main thread.
    std::function<platform::ContentWindow*()> popover;
    // Keeps outside clicks from closing the popover until released. Any thread.
    std::function<OutsideClickHold()> takeOutsideClickHold;
    // The home view to put back when a run ends. Main thread.
    std::function<std::shared_ptr<platform::ViewController>()> homeViewController;
    // Ends the application (the frame's quit button). Main thread.
    std::function<void()> terminate;
    // Opens the desktop's network settings; false when nothing was started. Main thread.
    std::function<bool()> openNetworkPreferences;
    // A modal alert with one text and "OK". Main thread.
    std::function<void(const std::string& message, const std::string& informative)> showAlert;
    // Lists the server's shares into the engine (the legacy start-up screen). Its thread.
    std::function<void()> getAllShares;

    // The application's own: the shared engine, default centre and log, the delegate's popover
    // and hold, the home view host, the workspace's network settings and a modal alert.
    static SetupEnvironment system();

    // The environment new scenes take: the one installed last, else system().
    static SetupEnvironment current();
    static void install(SetupEnvironment environment);
    static void uninstall();
};

} // namespace vessamont
