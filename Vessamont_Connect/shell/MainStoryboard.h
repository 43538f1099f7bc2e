#pragma once
// The storyboard "Main": the scenes of the application's native interface, registered in code.
// Each native screen adds its scene (and segues) to registerScenes.
#include "Platform/desktop/Storyboard.h"

namespace vessamont {

class MainStoryboard {
public:
    MainStoryboard() = delete;

    // The storyboard "Main" with its scenes. Main thread.
    static platform::Storyboard& storyboard();

private:
    static void registerScenes(platform::Storyboard& board);
};

} // namespace vessamont
