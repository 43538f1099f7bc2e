/*
 * Hands out the storyboard named "Main" after filling it, on first use, with the scene factories
 * of the main window and the wizard.
 */
#include "Vessamont_Connect/MainStoryboard.h"

#include "Vessamont_Connect/MainWindowController.h"
#include "Vessamont_Connect/native/WizardScenes.h"

namespace vessamont {

platform::Storyboard& MainStoryboard::storyboard() {
    // The initializer of this static runs once, so the scenes are registered a single time.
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
}

} // namespace vessamont
