/*
 * Supplies the set-up steps with the services they work with: the real ones of the process, or an
 * environment installed in their place. Callers go through current, which returns a copy, so a
 * later install or uninstall does not change an environment already handed out. The installed one
 * is shared by the whole process and touched only under its mutex.
 */
#include "Vessamont_Connect/native/SetupEnvironment.h"

#include <mutex>
#include <optional>

#include "Platform/desktop/Application.h"
#include "Platform/desktop/ModalAlert.h"
#include "Platform/network/Workspace.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "Vessamont_Connect/shell/AppDelegate.h"
#include "Vessamont_Connect/shell/HomeViewController.h"

namespace vessamont {
namespace {

// A function-local static is made on first use and its initialisation is thread-safe, so the order
// in which source files are initialised does not matter.
std::mutex& installedMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to the shared slot, so the caller must hold installedMutex for as long as
// it uses it.
std::optional<SetupEnvironment>& installed() {
    static std::optional<SetupEnvironment> environment;
    return environment;
}

// The process's singletons, lent without ownership.
template <class T>
std::shared_ptr<T> unowned(T& object) {
    // The deleter does nothing: when the last pointer goes, the singleton stays. The default
    // deleter would delete an object that this pointer does not own.
    return std::shared_ptr<T>(&object, [](T*) {});
}

} // namespace

SetupEnvironment SetupEnvironment::system() {
    SetupEnvironment environment;
    environment.engine = unowned(kivo::KivoServerCommunication::shared());
    environment.notificationCenter = platform::NotificationCenter::defaultCenter();
    environment.logger = unowned(kivo::Logger::shared());
    // The delegate is looked up at call time; without one the popover is null and the hold below
    // is a default-made one.
    environment.popover = []() -> platform::ContentWindow* {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate == nullptr ? nullptr : delegate->popOver();
    };
    environment.takeOutsideClickHold = [] {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate == nullptr ? OutsideClickHold() : delegate->takeOutsideClickHold();
    };
    environment.homeViewController = []() -> std::shared_ptr<platform::ViewController> {
        return HomeViewController::instantiate();
    };
    environment.terminate = [] {
        if (platform::Application* application = platform::Application::shared()) {
            application->terminate();
        }
    };
    environment.openNetworkPreferences = [] {
        return platform::Workspace::shared().openFile(platform::Workspace::kNetworkPreferencePane);
    };
    environment.showAlert = [](const std::string& message, const std::string& informative) {
        platform::ModalAlert alert;
        alert.messageText = message;
        alert.informativeText = informative;
        alert.runModal();
    };
    environment.getAllShares = [] { Shares::getAllShares(); };
    return environment;
}

SetupEnvironment SetupEnvironment::current() {
    {
        // The copy is made under the lock, but the block ends before system() is called, so the
        // mutex is not held while the singletons are fetched.
        std::lock_guard lock(installedMutex());
        if (installed()) {
            return *installed();
        }
    }
    return system();
}

void SetupEnvironment::install(SetupEnvironment environment) {
    std::lock_guard lock(installedMutex());
    installed() = std::move(environment);
}

// From here on current builds the system environment again; without an installed one this changes
// nothing.
void SetupEnvironment::uninstall() {
    std::lock_guard lock(installedMutex());
    installed().reset();
}

} // namespace vessamont
