#pragma once
// One entry of the stored automount list ("automounts" in the user defaults): the share mounted
// again at start-up, by name, mount path and connection type, all texts as stored.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vessamont {

class AutoMountShare {
public:
    using Dictionary = std::map<std::string, std::string>;

    static constexpr const char* automountsKey = "automounts";
    static constexpr const char* amShareNameKey = "amShareName";
    static constexpr const char* amPathKey = "amPath";
    static constexpr const char* amConnectionTypeKey = "amConnectionType";

    AutoMountShare() = default; // three empty texts

    // The three keys that are present; other keys are ignored.
    static AutoMountShare parse(const Dictionary& dictionary);
    // A stored element as a dictionary of texts; none when it is not one (not an object, or a value
    // that is not a text).
    static std::optional<Dictionary> textDictionary(const nlohmann::json& element);

    const std::string& name() const { return name_; }
    void setName(std::string value) { name_ = std::move(value); }
    const std::string& connectionType() const { return connectionType_; }
    void setConnectionType(std::string value) { connectionType_ = std::move(value); }
    const std::string& mountPath() const { return mountPath_; }
    void setMountPath(std::string value) { mountPath_ = std::move(value); }

    // {"amShareName": name, "amPath": mountPath, "amConnectionType": connectionType}.
    Dictionary dictionary() const;

    bool operator==(const AutoMountShare&) const = default;

private:
    std::string name_;
    std::string connectionType_;
    std::string mountPath_;
};

} // namespace vessamont
