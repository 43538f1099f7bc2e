/*
 * Holds one share's fields behind a mutex and converts them between the automount entry, the
 * strict six-key coded form and the dictionary for the front end. The accessors lock for one call,
 * so two calls in a row can straddle another thread's change. The mutex is not recursive: code
 * that holds it uses the fields or the free function canToggle, not another locking method.
 * getJSON and isEqual work on copies taken under the lock.
 */
#include "KivoClientKit/Volume.h"

#include <algorithm>
#include <utility>
#include "Platform/runtime/Text.h"

namespace kivo {
namespace {

const char* trueOrFalse(bool value) { return value ? "true" : "false"; }

// Indexing of NFS shares can be switched from 10.14 on, and only while mounted.
bool canToggle(const std::string& lowercasedType, bool mounted, const platform::OperatingSystemVersion& os) {
    // The type must arrive lower-cased, since "NFS" would pass as some other type. "nfs" mounted
    // on 10.13, or unmounted on 10.15, gives false; "smb" gives true in either state.
    return lowercasedType != "nfs" || (os.atLeast(10, 14) && mounted);
}

} // namespace

Volume::Volume() = default;

Volume::Volume(const AutoMountEntry& autoMount) {
    if (const auto it = autoMount.find(amShareName); it != autoMount.end()) {
        name_ = it->second;
    }
    if (const auto it = autoMount.find(amMountPath); it != autoMount.end()) {
        mountPath_ = it->second;
    }
    // Only an absent key keeps the default "smb"; an entry holding an empty type replaces it. The
    // text is stored with its case unchanged.
    if (const auto it = autoMount.find(amConectionType); it != autoMount.end()) {
        connectionType_ = it->second;
    }
}

std::shared_ptr<Volume> Volume::decode(const nlohmann::json& json, std::string* error) {
    // The reason is written only on failure and a null `error` is accepted, so callers must judge
    // success by the returned pointer.
    auto fail = [error](std::string reason) -> std::shared_ptr<Volume> {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return nullptr;
    };
    if (!json.is_object()) {
        return fail("expected an object");
    }
    auto volume = std::make_shared<Volume>();
    // Not yet shared with anyone: filled without the lock.
    for (const auto& [key, field] : {std::pair{"name", &volume->name_},
                                     std::pair{"connectionType", &volume->connectionType_},
                                     std::pair{"mountPath", &volume->mountPath_}}) {
        // The keys are checked in list order and the first bad one ends the decode: if "name" and
        // "mountPath" are both missing, the reason mentions "name" alone. Keys outside the lists
        // are never looked up, so extra ones do no harm.
        const auto it = json.find(key);
        if (it == json.end()) {
            return fail(std::string("missing key \"") + key + "\"");
        }
        if (!it->is_string()) {
            return fail(std::string("key \"") + key + "\" is not a text");
        }
        *field = it->get<std::string>();
    }
    for (const auto& [key, field] : {std::pair{"isMounted", &volume->isMounted_},
                                     std::pair{"isAutoMountEnabled", &volume->isAutoMountEnabled_},
                                     std::pair{"isSpotlightIndexingEnabled", &volume->isSpotlightIndexingEnabled_}}) {
        const auto it = json.find(key);
        if (it == json.end()) {
            return fail(std::string("missing key \"") + key + "\"");
        }
        // Nothing is converted: the number 1 or the text "true" fails here.
        if (!it->is_boolean()) {
            return fail(std::string("key \"") + key + "\" is not a Boolean");
        }
        *field = it->get<bool>();
    }
    return volume;
}

nlohmann::json Volume::encode() const {
    std::lock_guard lock(mutex_);
    // These keys and value types must stay in step with decode, which refuses an object lacking
    // even one of them.
    return nlohmann::json{
        {"name", name_},
        {"connectionType", connectionType_},
        {"mountPath", mountPath_},
        {"isMounted", isMounted_},
        {"isAutoMountEnabled", isAutoMountEnabled_},
        {"isSpotlightIndexingEnabled", isSpotlightIndexingEnabled_},
    };
}

std::string Volume::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void Volume::setName(std::string value) {
    std::lock_guard lock(mutex_);
    name_ = std::move(value);
}

std::string Volume::connectionType() const {
    std::lock_guard lock(mutex_);
    return connectionType_;
}

void Volume::setConnectionType(std::string value) {
    std::lock_guard lock(mutex_);
    connectionType_ = std::move(value);
}

std::string Volume::mountPath() const {
    std::lock_guard lock(mutex_);
    return mountPath_;
}

void Volume::setMountPath(std::string value) {
    std::lock_guard lock(mutex_);
    mountPath_ = std::move(value);
}

bool Volume::isMounted() const {
    std::lock_guard lock(mutex_);
    return isMounted_;
}

void Volume::setIsMounted(bool value) {
    std::lock_guard lock(mutex_);
    isMounted_ = value;
}

bool Volume::isAutoMountEnabled() const {
    std::lock_guard lock(mutex_);
    return isAutoMountEnabled_;
}

void Volume::setIsAutoMountEnabled(bool value) {
    std::lock_guard lock(mutex_);
    isAutoMountEnabled_ = value;
}

bool Volume::isSpotlightIndexingEnabled() const {
    std::lock_guard lock(mutex_);
    return isSpotlightIndexingEnabled_;
}

void Volume::setIsSpotlightIndexingEnabled(bool value) {
    std::lock_guard lock(mutex_);
    isSpotlightIndexingEnabled_ = value;
}

bool Volume::canToggleSpotlightIndexing() const {
    return canToggleSpotlightIndexing(platform::ProcessInfo::operatingSystemVersion());
}

bool Volume::canToggleSpotlightIndexing(const platform::OperatingSystemVersion& os) const {
    std::lock_guard lock(mutex_);
    return canToggle(platform::Text::lowercased(connectionType_), isMounted_, os);
}

AutoMountEntry Volume::autoMountSettings() const {
    std::lock_guard lock(mutex_);
    // Uses the constructor's keys, so name, type and path survive a round trip; the flags are not
    // carried and come back false.
    return AutoMountEntry{{amConectionType, connectionType_}, {amShareName, name_}, {amMountPath, mountPath_}};
}

nlohmann::json Volume::getJSON() const { return getJSON(Logger::shared()); }

nlohmann::json Volume::getJSON(Logger& logger) const {
    const platform::OperatingSystemVersion os = platform::ProcessInfo::operatingSystemVersion();
    std::string name, type, mountPath;
    bool mounted = false, autoMount = false, indexing = false;
    {
        // One lock covers all six reads, so the dictionary and the log line describe the same
        // moment. It is released before the logger is called, which keeps file output from holding
        // up other users of the record.
        std::lock_guard lock(mutex_);
        name = name_;
        type = platform::Text::lowercased(connectionType_);
        mountPath = mountPath_;
        mounted = isMounted_;
        autoMount = isAutoMountEnabled_;
        indexing = isSpotlightIndexingEnabled_;
    }
    // The key joins the name and lower-cased type: "Media" with "NFS" gives "Media-nfs". The path
    // plays no part, so two records differing only in path share a key, and renaming a share
    // changes it.
    nlohmann::json json{
        {"key", name + "-" + type},
        {"name", name},
        {"connectionType", type},
        {"mountPath", mountPath},
        {"isMounted", mounted},
        {"isAutoMountEnabled", autoMount},
        {"isSpotlightIndexingEnabled", indexing},
        {"canToggleSpotlightIndexing", canToggle(type, mounted, os)},
    };
    logger.addTextToLogFile("sync share " + name + ": " + type + " - isMounted:" + trueOrFalse(mounted) +
                            " autoMount:" + trueOrFalse(autoMount) + " indexing:" + trueOrFalse(indexing));
    return json;
}

std::string Volume::description() const {
    std::lock_guard lock(mutex_);
    return name_ + " " + connectionType_ + " " + mountPath_;
}

Volume::Identity Volume::identity() const {
    // Copies the three compared fields under one lock; the flags are left out, so mounting a share
    // does not affect equality.
    std::lock_guard lock(mutex_);
    return Identity{name_, connectionType_, mountPath_};
}

bool Volume::isEqual(const Volume* other) const {
    if (other == nullptr) {
        return false;
    }
    if (other == this) {
        return true;
    }
    // One lock at a time, so two records compared from both sides cannot deadlock.
    return identity() == other->identity();
}

} // namespace kivo
