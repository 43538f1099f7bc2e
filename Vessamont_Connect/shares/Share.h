#pragma once
// One share of the storage server (an SMB share or an NFS export) with its mount, automount and
// indexing state, its front-end form, and the operations the front end asks for on a share: mount
// and unmount, automount on or off, indexing on or off, and opening it.
//
// Records are shared by reference (std::shared_ptr) between the share list, the listing and the
// request queues; each guards its own fields, and getters return copies.
#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/network/Workspace.h"
#include "Platform/runtime/ProcessInfo.h"
#include "Vessamont_Connect/shares/AutoMountShare.h"

namespace vessamont {

class Share {
public:
    // The hosts aliases the client configuration writes for the server.
    static constexpr const char* kSmbHost = "smbshare";
    static constexpr const char* kNfsHost = "vessamont";

    Share(); // empty texts, every flag false
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // ---- record ----
    // The seven keys of the front-end form that are present with their type (texts as texts,
    // flags only as JSON Booleans); everything else keeps its initial value. Never fails.
    static std::shared_ptr<Share> fromDictionary(const nlohmann::json& dictionary);

    std::string name() const;
    void setName(std::string value);
    std::string connectionType() const; // as stored
    void setConnectionType(std::string value);
    bool shouldAutoMount() const;
    void setShouldAutoMount(bool value);
    bool isAutoMountEnabled() const;
    void setIsAutoMountEnabled(bool value);
    bool isSpotlightIndexingEnabled() const;
    void setIsSpotlightIndexingEnabled(bool value);
    bool connectAtLaunch() const;
    void setConnectAtLaunch(bool value);
    bool isMounted() const;
    void setIsMounted(bool value);
    std::string mountPath() const;
    void setMountPath(std::string value);

    // Every type but NFS (any case); NFS only when mounted on 10.14 or later.
    bool canToggleSpotlightIndexing() const;
    bool canToggleSpotlightIndexing(const platform::OperatingSystemVersion& os) const;
    // The share's automount entry, texts as stored.
    AutoMountShare::Dictionary automountDictionary() const;
    // Same name, mount path and connection type, compared exactly.
    bool matches(const AutoMountShare& automount) const;
    // The front-end form (eight keys); logs one "Share: sync share ..." line.
    nlohmann::json toDictionary() const;

    // The one version rule of the share code: (major, minor) of the running system against a
    // release. Indexing switches from 10.14 on; NFS uses its short address on exactly 10.13.
    static std::strong_ordering compareVersion(const platform::OperatingSystemVersion& os, int major, int minor);

    // ---- addresses ----
    // "smb://smbshare/" + the name as one percent-encoded path segment.
    static std::string smbMountURL(const std::string& name);
    // The NFS address as the system writes it (and logs it) for the export path (below /mnt/, or an
    // absolute path outside /mnt), by the system's version and read-ahead value.
    static std::string nfsMountURL(const std::string& exportPath, const platform::OperatingSystemVersion& os,
                                   const std::string& readAhead);
    // The address GVfs mounts: "nfs://vessamont" + the export's path (options are not GVfs's).
    static std::string nfsMountLocation(const std::string& exportPath);
    // RFC 3986: every byte other than the unreserved characters as %XX.
    static std::string percentEncodedSegment(const std::string& text);

    // ---- mount and unmount ----
    // "setShareMountStatus" (main thread): looks the share up and mounts or unmounts it on a new
    // serial queue "share"; returns at once.
    static void setMountStatus(const nlohmann::json& body);
    // The request's work, on its queue: live is the listed share (empty name: none).
    static void applyMountStatus(const std::shared_ptr<Share>& live, const std::shared_ptr<Share>& requested);
    // Mounts smb://smbshare/<name> with the credentials; true when status 0 and the share's own
    // mount is listed afterwards.
    static bool mountSmbShare(const std::string& name, const std::string& user, const std::string& password);
    // Mounts the export; true when status 0 and the export's own mount is listed afterwards.
    static bool mountNfsShare(const std::string& exportPath);
    // Unmounts the share's own mount; false when there is none or unmounting failed.
    static bool unmountShare(const Share& share);
    // A mounted volume bears the name (an SMB share's name compared as GVfs folds it).
    static bool isMountedVolume(const std::string& name, const std::string& connectionType);
    // The share's own mount: smb://smbshare/<name> or nfs://vessamont/<export path>.
    static std::optional<platform::MountedVolume> ownMount(const Share& share);

    // ---- indexing and opening ----
    // "setShareSpotlightIndex" (main thread): switches on a user-initiated global queue.
    static void setSpotlightIndex(const nlohmann::json& body);
    static void applySpotlightIndexing(const std::shared_ptr<Share>& share);
    // "selectShare" (main thread): opens the root of the share's own mount, if there is one.
    static void selectShare(const nlohmann::json& body);

    // ---- automount ----
    // "setShareIsAutoMountEnabled" (main thread): on a user-initiated global queue, looks the
    // share up and adds it to or removes it from the stored list.
    static void setAutoMountEnabled(const nlohmann::json& body);
    static void enableAutomount(const std::shared_ptr<Share>& live);
    static void disableAutomount(const std::shared_ptr<Share>& live);
    // Each is one read-modify-write of the stored list; entries that cannot be read are kept.
    static void addAutomount(Share& share);
    static void removeAutomount(Share& share);

private:
    struct Fields {
        std::string name;
        std::string connectionType;
        bool shouldAutoMount = false;
        bool isAutoMountEnabled = false;
        bool isSpotlightIndexingEnabled = false;
        bool connectAtLaunch = false;
        bool isMounted = false;
        std::string mountPath;
    };
    Fields fields() const;

    mutable std::mutex mutex_;
    Fields fields_;
};

} // namespace vessamont
