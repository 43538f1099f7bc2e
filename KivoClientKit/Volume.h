#pragma once
// One share of the server as the client sees it. Records are shared by reference (std::shared_ptr)
// between the application and the library and their flags are set while others read them: the
// record guards its own fields.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "KivoClientKit/Logger.h"
#include "Platform/runtime/ProcessInfo.h"

namespace kivo {

// An entry of the stored automount list: "amShareName", "amPath", "amConnectionType".
using AutoMountEntry = std::map<std::string, std::string>;

class Volume {
public:
    // Empty name and mount path, "smb", all flags false.
    Volume();
    // Filled from an automount entry; missing keys keep the initial values, other keys are ignored,
    // and the flags stay false.
    explicit Volume(const AutoMountEntry& autoMount);
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // Strict decode of the coded form (three texts, three Booleans, every key required); none
    // (with the reason in `error`) otherwise.
    static std::shared_ptr<Volume> decode(const nlohmann::json& json, std::string* error = nullptr);
    // The coded form: an object with the six coded keys.
    nlohmann::json encode() const;

    // Getters return copies; setters accept any value.
    std::string name() const;
    void setName(std::string value);
    std::string connectionType() const; // as stored, not lower-cased
    void setConnectionType(std::string value);
    std::string mountPath() const;
    void setMountPath(std::string value);
    bool isMounted() const;
    void setIsMounted(bool value);
    bool isAutoMountEnabled() const;
    void setIsAutoMountEnabled(bool value);
    bool isSpotlightIndexingEnabled() const;
    void setIsSpotlightIndexingEnabled(bool value);

    // NFS shares (any case) only when mounted on 10.14 or later; every other type always.
    bool canToggleSpotlightIndexing() const; // against the running system's version
    bool canToggleSpotlightIndexing(const platform::OperatingSystemVersion& os) const;

    // The three-entry automount entry; the connection type as stored.
    AutoMountEntry autoMountSettings() const;
    // The front-end dictionary (key, name, lower-cased type, path, four flags); logs one
    // "sync share ..." line.
    nlohmann::json getJSON() const;
    nlohmann::json getJSON(Logger& logger) const;

    // name + " " + connectionType as stored + " " + mountPath.
    std::string description() const;
    // Same name, mount path and connection type, compared exactly; false for none.
    bool isEqual(const Volume* other) const;
    bool isEqual(const std::shared_ptr<const Volume>& other) const { return isEqual(other.get()); }

private:
    struct Identity {
        std::string name, connectionType, mountPath;
        bool operator==(const Identity&) const = default;
    };
    Identity identity() const;

    static constexpr const char* amShareName = "amShareName";
    static constexpr const char* amMountPath = "amPath";
    static constexpr const char* amConectionType = "amConnectionType";

    mutable std::mutex mutex_;
    std::string name_;
    std::string connectionType_ = "smb";
    std::string mountPath_;
    bool isMounted_ = false;
    bool isAutoMountEnabled_ = false;
    bool isSpotlightIndexingEnabled_ = false;
};

} // namespace kivo
