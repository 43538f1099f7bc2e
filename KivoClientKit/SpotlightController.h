#pragma once
// Switches Spotlight indexing of a mounted share ("/Volumes/<name>") on and off with mdutil.
// All operations are class functions; they run synchronously on the caller's thread.
#include <functional>
#include <memory>
#include <string>

#include "KivoClientKit/ScriptOutcome.h"
#include "KivoClientKit/SpotlightAlertPresenter.h"

namespace kivo {

class SpotlightController {
public:
    using ScriptOutcome = kivo::ScriptOutcome;
    using ScriptRunner = std::function<ScriptOutcome(const std::string& source)>;

    // Each script runs through `runScript` (by default platform::AppleScript).
    static void createSpotlightV100Directories(const ScriptRunner& runScript = &ScriptOutcome::run);
    static void enableSpotlightIndexingForShare(const std::string& shareName,
                                                const ScriptRunner& runScript = &ScriptOutcome::run);
    // True when indexing of the share is on afterwards (mdutil's status report says so).
    static bool enableSpotlightIndexingForShareWithAdmin(const std::string& shareName,
                                                         const ScriptRunner& runScript = &ScriptOutcome::run);
    // The same for a caller that reports the failure itself: no alert, and the reason in words
    // (mdutil's own message where it gave one).
    struct Enabling {
        bool enabled = false;
        std::string reason; // empty when enabled
    };
    static Enabling enableSpotlightIndexingExplained(const std::string& shareName,
                                                     const ScriptRunner& runScript = &ScriptOutcome::run);
    static bool disableSpotlightIndexingForShare(const std::string& shareName,
                                                 const ScriptRunner& runScript = &ScriptOutcome::run);
    static bool isSpotlightIndexProcessRunning();

    // The alert shown when switching on fails; none shows nothing. Set by the application.
    static void setAlertPresenter(std::shared_ptr<SpotlightAlertPresenter> presenter);

private:
    static Enabling enable(const std::string& shareName, const ScriptRunner& runScript, bool alert);
};

} // namespace kivo
