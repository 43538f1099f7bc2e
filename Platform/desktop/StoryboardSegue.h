#pragma once
// A transition from one scene's controller to another's. The kinds the application uses:
//   replace: the destination becomes the content of the source's window (nothing when the source's
//            view is in no window); the source stays alive until the main loop is idle again;
//   embed:   the destination is a child placed in the source's view when that view loads;
//   sheet:   the destination is presented as a modal sheet above the source's window;
//   tab:     the destination is a tab of the source (a TabViewController) when its view loads;
//   custom:  a subclass made by the storyboard performs it.
#include <memory>
#include <string>

namespace platform {

class SceneController;
class ViewController;

enum class SegueKind { replace, embed, sheet, tab, custom };

class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, std::shared_ptr<SceneController> source,
                    std::shared_ptr<SceneController> destination, SegueKind kind = SegueKind::custom);
    virtual ~StoryboardSegue() = default;
    StoryboardSegue(const StoryboardSegue&) = delete;
    StoryboardSegue& operator=(const StoryboardSegue&) = delete;

    const std::string& identifier() const { return identifier_; }
    SegueKind kind() const { return kind_; }
    const std::shared_ptr<SceneController>& sourceController() const { return source_; }
    const std::shared_ptr<SceneController>& destinationController() const { return destination_; }

    virtual void perform();

private:
    std::string identifier_;
    std::shared_ptr<SceneController> source_;
    std::shared_ptr<SceneController> destination_;
    SegueKind kind_;
};

} // namespace platform
