#pragma once
// The set-up wizard's scenes and segues in the storyboard "Main".
#include "Platform/desktop/Storyboard.h"

namespace vessamont {

class WizardScenes {
public:
    WizardScenes() = delete;

    static void registerScenes(platform::Storyboard& board);
};

} // namespace vessamont
