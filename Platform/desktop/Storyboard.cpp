/*
 * Keeps process-wide tables from scene identifiers to controller factories and from source scenes
 * to their outgoing segues. Registration only stores; controllers are made when
 * instantiateController or makeSegue asks for them. Lookups copy what they find while holding
 * mutex_, so factories run and callers use the results with the lock released.
 */
#include "Platform/desktop/Storyboard.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

Storyboard& Storyboard::named(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Storyboard>> boards;
    // Held over both lookup and creation, so two first callers of one name get the same board. The
    // map owns boards by pointer and none is removed, so the reference returned stays valid as
    // others are added.
    std::lock_guard lock(mutex);
    auto& board = boards[name];
    if (!board) {
        board = std::make_unique<Storyboard>(name);
    }
    return *board;
}

void Storyboard::addScene(const std::string& identifier, Factory factory) {
    std::lock_guard lock(mutex_);
    // A second registration replaces the first, unlike segues, which are appended.
    scenes_[identifier] = std::move(factory);
}

bool Storyboard::hasScene(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    return scenes_.count(identifier) != 0;
}

void Storyboard::addSegue(const std::string& sourceScene, const std::string& identifier,
                          const std::string& destinationScene, SegueKind kind) {
    std::lock_guard lock(mutex_);
    segues_[sourceScene].push_back({identifier, destinationScene, kind, {}});
}

void Storyboard::addCustomSegue(const std::string& sourceScene, const std::string& identifier,
                                const std::string& destinationScene, SegueFactory factory) {
    std::lock_guard lock(mutex_);
    segues_[sourceScene].push_back({identifier, destinationScene, SegueKind::custom, std::move(factory)});
}

std::shared_ptr<SceneController> Storyboard::instantiateController(const std::string& identifier) {
    // The factory is copied out and called unlocked: the mutex is not recursive, so a factory that
    // asked this storyboard for another scene would deadlock under it.
    Factory factory;
    {
        std::lock_guard lock(mutex_);
        if (auto found = scenes_.find(identifier); found != scenes_.end()) {
            factory = found->second;
        }
    }
    // An unknown scene and a factory that returns null end in the same abort, so callers need no
    // null check.
    std::shared_ptr<SceneController> controller = factory ? factory() : nullptr;
    if (!controller) {
        std::fprintf(stderr, "Storyboard \"%s\" has no scene with the identifier \"%s\"\n", name_.c_str(),
                     identifier.c_str());
        std::abort();
    }
    // Set only after the factory returns, so the controller's constructor cannot rely on either
    // field yet.
    controller->storyboard_ = this;
    controller->sceneIdentifier_ = identifier;
    return controller;
}

void Storyboard::wrongClass(const std::string& identifier) const {
    std::fprintf(stderr, "Storyboard \"%s\": the scene \"%s\" is not of the class its caller expects\n",
                 name_.c_str(), identifier.c_str());
    std::abort();
}

// Identifiers are looked up within one source scene, so two scenes may use the same one. Of
// duplicates in a scene, the first added wins.
std::optional<Storyboard::SegueDefinition> Storyboard::segue(const std::string& sourceScene,
                                                             const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    if (auto found = segues_.find(sourceScene); found != segues_.end()) {
        for (const auto& definition : found->second) {
            if (definition.identifier == identifier) {
                return definition;
            }
        }
    }
    return std::nullopt;
}

std::vector<Storyboard::SegueDefinition> Storyboard::segues(const std::string& sourceScene, SegueKind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<SegueDefinition> result;
    if (auto found = segues_.find(sourceScene); found != segues_.end()) {
        for (const auto& definition : found->second) {
            if (definition.kind == kind) {
                result.push_back(definition);
            }
        }
    }
    return result;
}

std::unique_ptr<StoryboardSegue> Storyboard::makeSegue(const SegueDefinition& definition,
                                                       std::shared_ptr<SceneController> source) {
    auto destination = instantiateController(definition.destination);
    // A custom definition with an empty factory gets the base class, whose perform does nothing
    // for that kind.
    if (definition.kind == SegueKind::custom && definition.factory) {
        return definition.factory(definition.identifier, std::move(source), std::move(destination));
    }
    return std::make_unique<StoryboardSegue>(definition.identifier, std::move(source), std::move(destination),
                                             definition.kind);
}

} // namespace platform
