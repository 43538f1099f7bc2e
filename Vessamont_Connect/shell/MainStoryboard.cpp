/*
 * Fills the storyboard "Main" with factories for the native scenes and hands it out. The first
 * call to storyboard() fetches the board and registers everything before returning it; later calls
 * return the same board. Scenes and segues refer to each other by text alone, so an identifier
 * changed in one place has to change in the others.
 */
#include "Vessamont_Connect/shell/MainStoryboard.h"

#include "Vessamont_Connect/native/AdvancedSettingsViewController.h"
#include "Vessamont_Connect/native/NativePanesViewController.h"
#include "Vessamont_Connect/native/OptionsMenuViewController.h"
#include "Vessamont_Connect/native/ResourcesViewController.h"
#include "Vessamont_Connect/native/SharesViewController.h"
#include "Vessamont_Connect/native/WizardScenes.h"
#include "Vessamont_Connect/shell/MainWindowController.h"

namespace vessamont {

// The static's initialiser runs registerScenes once, however often the board is asked for. Code
// called from registerScenes must not call storyboard() itself: entering the initialisation of the
// same static again is undefined behaviour.
platform::Storyboard& MainStoryboard::storyboard() {
    static platform::Storyboard& board = [] () -> platform::Storyboard& {
        platform::Storyboard& main = platform::Storyboard::named("Main");
        registerScenes(main);
        return main;
    }();
    return board;
}

void MainStoryboard::registerScenes(platform::Storyboard& board) {
    board.addScene("mainWindow", [] { return std::make_shared<MainWindowController>(); });
    WizardScenes::registerScenes(board);

    // The native panes: one scene in the popover with a tab per pane, and the advanced settings
    // pane that the options menu puts in its place.
    board.addScene("NativePanes", [] { return std::make_shared<NativePanesViewController>(); });
    board.addScene("OptionsMenuViewController", [] {
        auto controller = std::make_shared<OptionsMenuViewController>();
        controller->setTitle("Options");
        return controller;
    });
    board.addScene("SharesViewController", [] {
        auto controller = std::make_shared<SharesViewController>();
        controller->setTitle("Shares");
        return controller;
    });
    // The segue ties the container "NativePanes" to the pane by scene name, with the tab kind.
    board.addSegue("NativePanes", "sharesTab", "SharesViewController", platform::SegueKind::tab);
    board.addScene("ResourcesViewController", [] {
        auto controller = std::make_shared<ResourcesViewController>();
        controller->setTitle("Resources");
        return controller;
    });
    board.addSegue("NativePanes", "resourcesTab", "ResourcesViewController", platform::SegueKind::tab);
    board.addSegue("NativePanes", "optionsTab", "OptionsMenuViewController", platform::SegueKind::tab);
    // This scene gets no tab segue here, unlike the three panes.
    board.addScene("AdvancedSettingsViewController", [] { return std::make_shared<AdvancedSettingsViewController>(); });
}

} // namespace vessamont
