/*
 * Runs the start-up sequence through a table of replaceable functions: the order of the steps is
 * kept here, the work itself lies behind Environment. start() puts work() on a queue of its own;
 * work() records the ping's result and, with a server found, lists the shares and may call
 * automount(). Whether or not a server was found, it ends by blocking on the main queue for
 * onRunComplete(). Overlapping runs share one environment_, so the one-shot automount flag decides
 * between them.
 */
#include "Vessamont_Connect/shares/StartUp.h"

#include <chrono>
#include <utility>

#include "KivoClientKit/KeychainController.h"
#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "Vessamont_Connect/discovery/NetworkInterfaces.h"
#include "Vessamont_Connect/discovery/Setup.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "Vessamont_Connect/shell/AppDelegate.h"
#include "Vessamont_Connect/shell/AppLoader.h"

namespace vessamont {
namespace {

// Far longer than the launch steps take; a wedged step does not hold the run for ever.
constexpr std::chrono::minutes kLaunchStepsWait{1};

} // namespace

// The lambdas look up their singletons when called, not here; only mainQueue is fetched at once.
StartUp::Environment StartUp::Environment::system() {
    Environment e;
    e.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    e.showAppLoader = [](const std::string& code) { AppLoader::shared().showAppLoader(code); };
    e.pingServer = [] { return kivo::KivoServerCommunication::shared().pingSever(); };
    e.setServerFound = [](bool found) { kivo::KivoServerCommunication::shared().setServerFound(found); };
    e.listShares = [] { return Shares::getAllShares(); };
    e.allShares = [] { return Shares::shared().allShares(); };
    e.takeStartupWithAutomount = [] {
        // The launch sets the flag on its own queue: the run reads it only after that.
        if (AppDelegate* delegate = AppDelegate::shared()) {
            // The wait's result is ignored: after a timeout the flag is read as it stands at that
            // moment.
            delegate->waitForLaunchSteps(kLaunchStepsWait);
        }
        return AppData::takeStartupWithAutomount();
    };
    e.smbCredential = [] { return kivo::KeychainController::serverCredentialsFor(Share::kSmbHost); };
    e.mountSmbShare = [](const std::string& name, const std::string& user, const std::string& password) {
        return Share::mountSmbShare(name, user, password);
    };
    e.mountNfsShare = [](const std::string& mountPath) { return Share::mountNfsShare(mountPath); };
    e.takeOutsideClickHold = [] {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate != nullptr ? delegate->takeOutsideClickHold() : OutsideClickHold();
    };
    e.syncAppData = [] { AppData::syncFrontEnd(); };
    e.syncShares = [] { Shares::syncFrontEnd(); };
    e.getServices = [] { Setup::shared().getServices(); };
    e.syncNetworkInterfaces = [] { NetworkInterfaces::syncFrontEnd(); };
    e.mainQueue = platform::DispatchQueue::main();
    e.makeRunQueue = [] {
        return platform::DispatchQueue::makeSerial("com.vessamont.connect.startup.queue1",
                                                   platform::QualityOfService::defaultQoS);
    };
    return e;
}

StartUp& StartUp::shared() {
    // Kept for the life of the process: a run's queue may still be working at exit.
    static StartUp* const instance = new StartUp(Environment::system());
    return *instance;
}

StartUp::StartUp(Environment environment) : environment_(std::move(environment)) {}

// An empty log or showAppLoader is skipped, so an environment may omit them. pingServer,
// setServerFound and makeRunQueue are called unchecked and must be set.
void StartUp::log(const std::string& line) const {
    if (environment_.log) {
        environment_.log(line);
    }
}

void StartUp::showAppLoader(const std::string& code) const {
    if (environment_.showAppLoader) {
        environment_.showAppLoader(code);
    }
}

void StartUp::start() {
    log("StartUp: run()");
    showAppLoader(kLookingForServer);
    // The task holds a plain pointer, so this object must outlive the run. Each call gets its own
    // queue: two page loads in quick succession can run side by side.
    environment_.makeRunQueue()->async([this] { work(); });
}

void StartUp::work() {
    const bool found = environment_.pingServer();
    // Recorded on failure too, so a found state from an earlier run does not linger.
    environment_.setServerFound(found);
    if (!found) {
        log("StartUp: did not find server");
    } else {
        log("StartUp: found server");
        showAppLoader(kServerFoundLoadingShares);
        // Called for its effect on the current list; the returned vector is dropped, and
        // automount() reads the list through allShares. The flag is taken only on this branch, so
        // a run without a server leaves it for a later one.
        environment_.listShares();
        // Read and cleared in one step, before anything is mounted: of two runs only one mounts.
        if (environment_.takeStartupWithAutomount()) {
            automount();
        }
    }
    environment_.mainQueue->sync([this] { onRunComplete(); });
}

void StartUp::automount() {
    showAppLoader(kCheckingForAutomountShares);
    log("StartUp: checking for automount shares");
    const auto shares = environment_.allShares();
    // No list at all ends here, before a hold is taken; an empty list goes on and mounts nothing.
    if (!shares) {
        return;
    }
    // A click outside the popover does not close it while the shares mount.
    OutsideClickHold hold = environment_.takeOutsideClickHold ? environment_.takeOutsideClickHold() : OutsideClickHold();
    showAppLoader(kAutomountingShares);
    for (const auto& share : *shares) {
        const std::string name = share->name();
        log("Share: preparing share: (" + name + " -  " + share->mountPath());
        if (!share->isAutoMountEnabled() || share->isMounted()) {
            continue;
        }
        // Stays false for a type other than "smb" or "nfs": such a share is neither mounted nor
        // marked.
        bool mounted = false;
        const std::string type = share->connectionType();
        if (type == "smb") {
            // Read again for every share: the user may have changed it meanwhile.
            if (const auto credential = environment_.smbCredential()) {
                log("StartUp: mounting smb share with creds: " + name);
                mounted = environment_.mountSmbShare(name, credential->username(), credential->password());
            } else {
                log("StartUp: mounting smb share: " + name);
                mounted = environment_.mountSmbShare(name, "", "");
            }
        } else if (type == "nfs") {
            log("StartUp: mounting nfs share: " + name);
            mounted = environment_.mountNfsShare(share->mountPath());
        }
        // A failed mount leaves the share's state as it was, and the loop goes on to the next
        // share.
        if (mounted) {
            share->setIsMounted(true);
        }
    }
    hold.release();
}

void StartUp::onRunComplete() {
    log("StartUp: onRunComplete()");
    // Iterates over pointers, so the functions are not copied; an empty one is skipped and the
    // rest still run.
    for (const auto* push : {&environment_.syncAppData, &environment_.syncShares, &environment_.getServices,
                             &environment_.syncNetworkInterfaces}) {
        if (*push) {
            (*push)();
        }
    }
}

} // namespace vessamont
