#pragma once
// The wizard's segue to the run screen: the destination becomes the content of the source's window
// (the popover), without animation and without a presentation between the two. A source or
// destination that is not a view controller, or a source whose view is in no window, changes
// nothing. Main thread.
#include "Platform/desktop/StoryboardSegue.h"

namespace vessamont {

class ReplaceSegue : public platform::StoryboardSegue {
public:
    ReplaceSegue(std::string identifier, std::shared_ptr<platform::SceneController> source,
                 std::shared_ptr<platform::SceneController> destination)
        : platform::StoryboardSegue(std::move(identifier), std::move(source), std::move(destination)) {}

    void perform() override;
};

} // namespace vessamont
