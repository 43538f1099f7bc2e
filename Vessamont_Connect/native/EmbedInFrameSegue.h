#pragma once
// The guided set-up's segue: the destination takes the source's place in the wizard frame that
// shows the source. Nothing happens when the source is in no frame. Main thread.
#include "Platform/desktop/StoryboardSegue.h"

namespace vessamont {

class EmbedInFrameSegue : public platform::StoryboardSegue {
public:
    EmbedInFrameSegue(std::string identifier, std::shared_ptr<platform::SceneController> source,
                      std::shared_ptr<platform::SceneController> destination)
        : platform::StoryboardSegue(std::move(identifier), std::move(source), std::move(destination)) {}

    void perform() override;
};

} // namespace vessamont
