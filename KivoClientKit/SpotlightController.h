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

    static void createSpotlightV100Directories();
    static void enableSpotlightIndexingForShare(const std::string& shareName);
    // True when indexing of the share is on afterwards (mdutil's status report says so).
    static bool enableSpotlightIndexingForShareWithAdmin(const std::string& shareName);
    static bool disableSpotlightIndexingForShare(const std::string& shareName);
    static bool isSpotlightIndexProcessRunning();

    // The alert shown when switching on fails; none shows nothing. Set by the application.
    static void setAlertPresenter(std::shared_ptr<SpotlightAlertPresenter> presenter);
    // Replaces how scripts run (default: platform::AppleScript); an empty runner restores it.
    static void setScriptRunner(ScriptRunner runner);
};

} // namespace kivo
