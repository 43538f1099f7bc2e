/*
 * Fills a storyboard with the set-up wizard's scenes and the named segues between them. Scenes are
 * registered as factories, so a controller is made or fetched only when the storyboard asks for
 * one. Segues refer to scenes by name, and the controllers start them by identifier, so a renamed
 * string has to change on both sides. The paths lead from the mode choice, directly or by way of
 * the tabs, to the run screen "FindServerViewController"; the start screen has its own segue to
 * the home view.
 */
#include "Vessamont_Connect/native/WizardScenes.h"

#include "Vessamont_Connect/native/ConfigureServerViewController.h"
#include "Vessamont_Connect/native/EmbedInFrameSegue.h"
#include "Vessamont_Connect/native/ErrorSheetViewController.h"
#include "Vessamont_Connect/native/FindServerViewController.h"
#include "Vessamont_Connect/native/NetworkPreferencesHelpViewController.h"
#include "Vessamont_Connect/native/ReplaceSegue.h"
#include "Vessamont_Connect/native/SetupDHCPViewController.h"
#include "Vessamont_Connect/native/SetupIpAddressViewController.h"
#include "Vessamont_Connect/native/SetupSelectionViewController.h"
#include "Vessamont_Connect/native/SetupUserIdViewController.h"
#include "Vessamont_Connect/native/SetupViewController.h"
#include "Vessamont_Connect/native/StartUpViewController.h"
#include "Vessamont_Connect/native/TabViewController.h"

namespace vessamont {
namespace {

// Gives a factory for one segue class, so that a custom segue is registered by naming its type.
// The two controllers are taken by value and moved on, which hands the segue its own references
// without extra copies.
template <class Segue>
platform::Storyboard::SegueFactory segueOf() {
    return [](const std::string& identifier, std::shared_ptr<platform::SceneController> source,
              std::shared_ptr<platform::SceneController> destination) -> std::unique_ptr<platform::StoryboardSegue> {
        return std::make_unique<Segue>(identifier, std::move(source), std::move(destination));
    };
}

} // namespace

void WizardScenes::registerScenes(platform::Storyboard& board) {
    using platform::SegueKind;
    board.addScene("SetupViewController", [] { return std::make_shared<SetupViewController>(); });
    board.addScene("SetupSelectionViewController", [] { return std::make_shared<SetupSelectionViewController>(); });
    board.addScene("TabViewController", [] { return std::make_shared<TabViewController>(); });
    board.addScene("SetupIpAddressViewController", [] { return std::make_shared<SetupIpAddressViewController>(); });
    board.addScene("SetupUserIdViewController", [] { return std::make_shared<SetupUserIdViewController>(); });
    board.addScene("SetupDHCPViewController", [] { return std::make_shared<SetupDHCPViewController>(); });
    board.addScene("FindServerViewController", [] { return std::make_shared<FindServerViewController>(); });
    board.addScene("NetworkPreferencesHelpViewController",
                   [] { return std::make_shared<NetworkPreferencesHelpViewController>(); });
    board.addScene("ConfigureServerViewController", [] { return std::make_shared<ConfigureServerViewController>(); });
    board.addScene("ErrorSheetViewController", [] { return std::make_shared<ErrorSheetViewController>(); });
    // Made with the default constructor, so the screen takes SetupEnvironment::current() at the
    // moment the scene is made, not at registration.
    board.addScene("StartUpViewController", [] { return std::make_shared<StartUpViewController>(); });
    // The home view the wizard goes back to: the one the application keeps once its bridge is up.
    board.addScene("HomeViewController", [] { return SetupEnvironment::current().homeViewController(); });

    // The mode choice: automatic to the run screen, guided to the tabs in the same frame.
    board.addCustomSegue("SetupSelectionViewController", "autoSetupToFindSever", "FindServerViewController",
                         segueOf<ReplaceSegue>());
    // The tabs are embedded in the selection scene's frame, whereas the automatic choice above
    // replaces the scene.
    board.addCustomSegue("SetupSelectionViewController", "guidedSetup", "TabViewController",
                         segueOf<EmbedInFrameSegue>());
    // The tabs, in order; the second is where the tab view opens.
    board.addSegue("TabViewController", "fixedAddressTab", "SetupIpAddressViewController", SegueKind::tab);
    // TabViewController selects its opening tab by index, 0 or 1, so the order of these three
    // calls matters: a tab added before this one would move "userNumberTab" from index 1 to 2 and
    // change what opens.
    board.addSegue("TabViewController", "userNumberTab", "SetupUserIdViewController", SegueKind::tab);
    board.addSegue("TabViewController", "dhcpTab", "SetupDHCPViewController", SegueKind::tab);
    // Each step to the run screen, and its help sheets.
    board.addCustomSegue("SetupIpAddressViewController", "setupIpaToFindServer", "FindServerViewController",
                         segueOf<ReplaceSegue>());
    board.addCustomSegue("SetupUserIdViewController", "userIdToFindServer", "FindServerViewController",
                         segueOf<ReplaceSegue>());
    board.addCustomSegue("SetupDHCPViewController", "findServer", "FindServerViewController",
                         segueOf<ReplaceSegue>());
    // One identifier serves all three steps, because a segue is registered under its source scene
    // as well as its name.
    for (const char* step : {"SetupIpAddressViewController", "SetupUserIdViewController", "SetupDHCPViewController"}) {
        board.addSegue(step, "interfaceHelp", "NetworkPreferencesHelpViewController", SegueKind::sheet);
    }
    // The DHCP step is left out here: it has the interface help but no port-number sheet.
    for (const char* step : {"SetupIpAddressViewController", "SetupUserIdViewController"}) {
        board.addSegue(step, "portNumberHelp", "ConfigureServerViewController", SegueKind::sheet);
    }
    // StartUpViewController performs this segue by name on both of its paths. The destination's
    // factory hands over the home view the environment already holds, so this replaces the start
    // screen without making a second home view.
    board.addCustomSegue("StartUpViewController", "SegueToHome", "HomeViewController", segueOf<ReplaceSegue>());
}

} // namespace vessamont
