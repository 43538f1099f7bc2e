#pragma once
// What a storyboard scene makes: a view controller or a window controller. A controller made from a
// storyboard knows that storyboard and its scene identifier (for its segues).
#include <memory>
#include <string>

namespace platform {

class Storyboard;

class SceneController : public std::enable_shared_from_this<SceneController> {
public:
    virtual ~SceneController() = default;

    // The storyboard the controller was made from; null for one made in code.
    Storyboard* storyboard() const { return storyboard_; }
    const std::string& sceneIdentifier() const { return sceneIdentifier_; }

private:
    friend class Storyboard;
    Storyboard* storyboard_ = nullptr;
    std::string sceneIdentifier_;
};

} // namespace platform
