#pragma once
// The application's storyboards: registries of scenes made in code. A scene is an identifier and a
// factory of its controller; a scene's segues name their destination scene and their kind. Asking
// for a scene that does not exist, or for one of another class than the caller takes it as, is a
// defect of the storyboard and stops the process. Scenes and segues are registered on the main
// thread before they are used; a storyboard lives as long as the process.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/desktop/SceneController.h"
#include "Platform/desktop/StoryboardSegue.h"

namespace platform {

class ViewController;

class Storyboard {
public:
    using Factory = std::function<std::shared_ptr<SceneController>()>;
    using SegueFactory = std::function<std::unique_ptr<StoryboardSegue>(
        const std::string& identifier, std::shared_ptr<SceneController> source,
        std::shared_ptr<SceneController> destination)>;

    struct SegueDefinition {
        std::string identifier;
        std::string destination; // scene identifier
        SegueKind kind = SegueKind::replace;
        SegueFactory factory;    // custom segues only
    };

    // The storyboard with this name (made empty on first use).
    static Storyboard& named(const std::string& name);

    explicit Storyboard(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    void addScene(const std::string& identifier, Factory factory);
    bool hasScene(const std::string& identifier) const;
    void addSegue(const std::string& sourceScene, const std::string& identifier, const std::string& destinationScene,
                  SegueKind kind);
    void addCustomSegue(const std::string& sourceScene, const std::string& identifier,
                        const std::string& destinationScene, SegueFactory factory);

    // A new controller of the scene; stops the process when there is no such scene.
    std::shared_ptr<SceneController> instantiateController(const std::string& identifier);
    // The same, taken as T; a scene of another class stops the process.
    template <class T>
    std::shared_ptr<T> instantiateController(const std::string& identifier) {
        auto controller = std::dynamic_pointer_cast<T>(instantiateController(identifier));
        if (!controller) {
            wrongClass(identifier);
        }
        return controller;
    }

    std::optional<SegueDefinition> segue(const std::string& sourceScene, const std::string& identifier) const;
    // The scene's segues of one kind, in the order they were added.
    std::vector<SegueDefinition> segues(const std::string& sourceScene, SegueKind kind) const;
    // Makes the segue of the definition from the source to a new destination controller.
    std::unique_ptr<StoryboardSegue> makeSegue(const SegueDefinition& definition,
                                               std::shared_ptr<SceneController> source);

    [[noreturn]] void wrongClass(const std::string& identifier) const;

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::map<std::string, Factory> scenes_;
    std::map<std::string, std::vector<SegueDefinition>> segues_;
};

} // namespace platform
