/*
 * Carries out the front end's requests on a single share: mounting, unmounting, indexing, opening
 * and the automount list. A request arrives as JSON and is read into a temporary Share; mount and
 * automount requests then look up the listed share and act on that, taking only the wanted state
 * from the message. Whether a share is mounted is decided by ownMount, which compares server
 * addresses and not just volume names. System access goes through the hooks of
 * Shares::environment, and a missing hook mostly counts as a failed operation. The fields are
 * guarded by a mutex, and methods needing several of them work on one snapshot.
 */
#include "Vessamont_Connect/shares/Share.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Platform/runtime/Text.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/AppLoader.h"
#include "Vessamont_Connect/shell/Notifications.h"

namespace vessamont {
namespace {

std::string trueOrFalse(bool value) { return value ? "true" : "false"; }

void log(const std::string& line) { Shares::log(line); }

std::shared_ptr<const Shares::Environment> env() { return Shares::environment(); }

// Callers keep the returned hold until their work and messages are done, then release it; without
// the hook they get a default one, so they need no check of their own.
OutsideClickHold takeHold() {
    const auto e = env();
    return e->takeOutsideClickHold ? e->takeOutsideClickHold() : OutsideClickHold();
}

// The export's path on the server: below /mnt/ unless it is an absolute path of its own.
std::string exportServerPath(const std::string& exportPath) {
    // "tank/media" becomes "/mnt/tank/media", while "/data/media" stays as it is.
    return exportPath.starts_with("/") ? exportPath : "/mnt/" + exportPath;
}

std::vector<std::string> pathSegments(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        // When no slash is left, find returns npos and min cuts it to the text's length, so the
        // last segment is still taken and the next start ends the loop. Empty segments are
        // skipped: "/mnt//tank/" gives "mnt" and "tank".
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            segments.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

// Encodes segment by segment so that the separating slashes stay slashes. The result has one
// leading slash and no trailing one; a path without segments gives an empty text.
std::string encodedPath(const std::string& path) {
    std::string encoded;
    for (const auto& segment : pathSegments(path)) {
        encoded += "/" + Share::percentEncodedSegment(segment);
    }
    return encoded;
}

// A volume may bear the share's name as written or in its folded form, so either one counts.
bool sameSmbName(const std::string& shareName, const std::string& volumeName) {
    return volumeName == shareName || volumeName == platform::Workspace::foldedShareName(shareName);
}

// The sender of the status-label notice: the share code itself.
const void* shareClass() { return &typeid(Share); }

} // namespace

Share::Share() = default;

// ---------------------------------------------------------------- record

std::shared_ptr<Share> Share::fromDictionary(const nlohmann::json& dictionary) {
    auto share = std::make_shared<Share>();
    // Anything but an object gives a share with default fields, whose empty name makes the mount
    // operations refuse it.
    if (!dictionary.is_object()) {
        return share;
    }
    // Written without the lock, because no other thread can know this new share yet.
    Fields& f = share->fields_;
    const auto text = [&](const char* key, std::string& field) {
        // A missing key or a value of another type leaves the field's default in place.
        if (const auto it = dictionary.find(key); it != dictionary.end() && it->is_string()) {
            field = it->get<std::string>();
        }
    };
    // Only a JSON Boolean is a flag: a number or a text is not.
    const auto flag = [&](const char* key, bool& field) {
        if (const auto it = dictionary.find(key); it != dictionary.end() && it->is_boolean()) {
            field = it->get<bool>();
        }
    };
    text("name", f.name);
    text("connectionType", f.connectionType);
    text("mountPath", f.mountPath);
    flag("isSpotlightIndexingEnabled", f.isSpotlightIndexingEnabled);
    flag("connectAtLaunch", f.connectAtLaunch);
    flag("isAutoMountEnabled", f.isAutoMountEnabled);
    flag("isMounted", f.isMounted);
    return share;
}

// Copies all fields under one lock, so that name, type and path belong to the same moment. Calling
// the getters one after another would let a setter run in between.
Share::Fields Share::fields() const {
    std::lock_guard lock(mutex_);
    return fields_;
}

// The getter's name is also the name of the member in Fields, so the two must stay equal. Each
// accessor locks for its own call only and passes values by copy, so no reference to guarded data
// gets out.
#define VESSAMONT_SHARE_FIELD(Type, getter, setter)   \
    Type Share::getter() const {                      \
        std::lock_guard lock(mutex_);                 \
        return fields_.getter;                        \
    }                                                 \
    void Share::setter(Type value) {                  \
        std::lock_guard lock(mutex_);                 \
        fields_.getter = std::move(value);            \
    }

VESSAMONT_SHARE_FIELD(std::string, name, setName)
VESSAMONT_SHARE_FIELD(std::string, connectionType, setConnectionType)
VESSAMONT_SHARE_FIELD(bool, shouldAutoMount, setShouldAutoMount)
VESSAMONT_SHARE_FIELD(bool, isAutoMountEnabled, setIsAutoMountEnabled)
VESSAMONT_SHARE_FIELD(bool, isSpotlightIndexingEnabled, setIsSpotlightIndexingEnabled)
VESSAMONT_SHARE_FIELD(bool, connectAtLaunch, setConnectAtLaunch)
VESSAMONT_SHARE_FIELD(bool, isMounted, setIsMounted)
VESSAMONT_SHARE_FIELD(std::string, mountPath, setMountPath)

#undef VESSAMONT_SHARE_FIELD

std::strong_ordering Share::compareVersion(const platform::OperatingSystemVersion& os, int major, int minor) {
    // The minor number counts only when the major ones are equal: 11.0 is above 10.14, although 0
    // is less than 14.
    if (const auto order = os.majorVersion <=> major; order != 0) {
        return order;
    }
    return os.minorVersion <=> minor;
}

bool Share::canToggleSpotlightIndexing() const {
    const auto e = env();
    return canToggleSpotlightIndexing(e->osVersion ? e->osVersion() : platform::ProcessInfo::operatingSystemVersion());
}

bool Share::canToggleSpotlightIndexing(const platform::OperatingSystemVersion& os) const {
    const Fields f = fields();
    // Only NFS is restricted: a share of another type can be toggled on any system version,
    // mounted or not.
    if (platform::Text::lowercased(f.connectionType) != "nfs") {
        return true;
    }
    // An NFS share on 10.13 gives false even when mounted; on 10.14 or 11.0 the mounted flag
    // decides. That is the recorded flag, not a fresh look at the volumes.
    return compareVersion(os, 10, 14) >= 0 && f.isMounted;
}

AutoMountShare::Dictionary Share::automountDictionary() const {
    const Fields f = fields();
    return {{AutoMountShare::amShareNameKey, f.name},
            {AutoMountShare::amPathKey, f.mountPath},
            {AutoMountShare::amConnectionTypeKey, f.connectionType}};
}

// All three texts must be equal, including upper and lower case: an entry with type "SMB" does not
// match a share with type "smb".
bool Share::matches(const AutoMountShare& automount) const {
    const Fields f = fields();
    return automount.name() == f.name && automount.mountPath() == f.mountPath &&
           automount.connectionType() == f.connectionType;
}

nlohmann::json Share::toDictionary() const {
    const Fields f = fields();
    const std::string type = platform::Text::lowercased(f.connectionType);
    // The page gets the type in lower case, and the key joins name and type so that an SMB and an
    // NFS share of the same name stay distinct: "media-smb" and "media-nfs".
    nlohmann::json form = {
        {"key", f.name + "-" + type},
        {"name", f.name},
        {"connectionType", type},
        {"mountPath", f.mountPath},
        {"isMounted", f.isMounted},
        {"isAutoMountEnabled", f.isAutoMountEnabled},
        {"isSpotlightIndexingEnabled", f.isSpotlightIndexingEnabled},
        {"canToggleSpotlightIndexing", canToggleSpotlightIndexing()},
    };
    log("Share: sync share " + f.name + ": " + type + " - isMounted:" + trueOrFalse(f.isMounted) +
        " autoMount:" + trueOrFalse(f.isAutoMountEnabled) + " indexing:" + trueOrFalse(f.isSpotlightIndexingEnabled));
    return form;
}

// ---------------------------------------------------------------- addresses

std::string Share::percentEncodedSegment(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // The bytes are read as unsigned because a negative char would make the shift below index
    // outside the hex table. Text is encoded byte by byte: a space becomes "%20", and a UTF-8 "é"
    // becomes "%C3%A9".
    for (const unsigned char c : text) {
        // A slash is not in this set, so a name containing one becomes "%2F" and cannot add a path
        // segment to the address.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return encoded;
}

std::string Share::smbMountURL(const std::string& name) {
    return std::string("smb://") + kSmbHost + "/" + percentEncodedSegment(name);
}

std::string Share::nfsMountURL(const std::string& exportPath, const platform::OperatingSystemVersion& os,
                               const std::string& readAhead) {
    const std::string path = encodedPath(exportServerPath(exportPath));
    // Only 10.13 itself gets the plain address; older and newer versions get the one with the
    // mount options written before the host.
    if (compareVersion(os, 10, 13) == 0) {
        return std::string("nfs://") + kNfsHost + path;
    }
    return "nfs://intr,async,rw,readahead=" + readAhead + ",dsize=65536,vers=4,rwsize=65536," + kNfsHost + path;
}

// The address without options, in the same form on every system version; mountNfsShare passes this
// one to the mount call.
std::string Share::nfsMountLocation(const std::string& exportPath) {
    return std::string("nfs://") + kNfsHost + encodedPath(exportServerPath(exportPath));
}

// ---------------------------------------------------------------- mount and unmount

std::optional<platform::MountedVolume> Share::ownMount(const Share& share) {
    const Fields f = share.fields();
    const std::string type = platform::Text::lowercased(f.connectionType);
    // The name is required for NFS too, although only the path is compared there, so a caller that
    // builds a share for the search must set a name.
    if (f.name.empty() || (type != "smb" && type != "nfs")) {
        return std::nullopt;
    }
    const auto e = env();
    // Without a volume list nothing counts as mounted, so mounting cannot be confirmed and
    // unmounting fails.
    if (!e->mountedVolumes) {
        return std::nullopt;
    }
    // Comparing segments instead of texts makes "tank/media" and "/mnt/tank/media/" the same
    // export.
    const std::vector<std::string> exportSegments = pathSegments(exportServerPath(f.mountPath));
    for (const auto& volume : e->mountedVolumes()) {
        const auto root = platform::Workspace::parseRoot(volume.rootUri);
        if (!root) {
            continue;
        }
        // The root must be exactly one segment on the expected host, so a mount of a folder inside
        // the share does not match. Both names are folded before they are compared.
        if (type == "smb" && root->scheme == "smb" && root->host == kSmbHost && root->segments.size() == 1 &&
            platform::Workspace::foldedShareName(root->segments.front()) == platform::Workspace::foldedShareName(f.name)) {
            return volume;
        }
        // The check for an empty path is needed: an empty export would turn into "/mnt/" and match
        // a mount of that folder itself.
        if (type == "nfs" && !f.mountPath.empty() && root->scheme == "nfs" && root->host == kNfsHost &&
            root->segments == exportSegments) {
            return volume;
        }
    }
    return std::nullopt;
}

// A looser test than ownMount: it knows only the volume names, so a volume from elsewhere with the
// same name counts as well. Types other than SMB need the exact name.
bool Share::isMountedVolume(const std::string& name, const std::string& connectionType) {
    if (name.empty()) {
        return false;
    }
    const bool smb = platform::Text::lowercased(connectionType) == "smb";
    const auto names = Shares::mountedVolumeNames();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& volume) { return smb ? sameSmbName(name, volume) : volume == name; });
}

void Share::setMountStatus(const nlohmann::json& body) {
    // The message is read before the change of queue, so the job owns a Share of its own and does
    // not depend on the body's lifetime.
    const auto requested = fromDictionary(body);
    log("set mount status for " + requested->name() + ": is mounted? " + trueOrFalse(requested->isMounted()));
    // The lookup runs the listing's tools: on the request's own queue, never on the main thread.
    platform::DispatchQueue::makeSerial("share")->async([requested] {
        const auto live = Shares::findShare(*requested);
        applyMountStatus(live, requested);
    });
}

void Share::applyMountStatus(const std::shared_ptr<Share>& live, const std::shared_ptr<Share>& requested) {
    // The message's mounted flag is the state the user wants; name, type and path are taken from
    // the listed share.
    const bool mount = requested->isMounted();
    const Fields share = live->fields();
    if (share.name.empty()) {
        // No listed share of that name: the page is told, so its overlay does not stay up.
        AppLoader::shared().hideAppLoader();
        Alert::shared().showError((mount ? "Could not mount " : "Could not unmount ") + requested->name());
        return;
    }
    OutsideClickHold hold = takeHold();
    if (mount) {
        const std::string type = platform::Text::lowercased(share.connectionType);
        // Three outcomes: true and false are reported to the user, and no value means that the
        // type is neither SMB nor NFS. In that case nothing was tried, so no message appears, but
        // the overlay is still hidden and the list refreshed.
        std::optional<bool> mounted;
        if (type == "smb") {
            const auto e = env();
            const auto credential = e->smbCredential ? e->smbCredential() : std::nullopt;
            // Without a credential the user and the password are passed as empty texts.
            mounted = credential ? mountSmbShare(share.name, credential->username(), credential->password())
                                 : mountSmbShare(share.name, std::string(), std::string());
        } else if (type == "nfs") {
            // NFS is addressed by the export path, not by the share's name as SMB is.
            mounted = mountNfsShare(share.mountPath);
        }
        if (mounted && *mounted) {
            Alert::shared().showNotification(share.name + " was mounted successfully.");
        } else if (mounted) {
            Alert::shared().showError("Could not mount " + share.name);
        }
        AppLoader::shared().hideAppLoader();
        Shares::syncFrontEnd();
    } else {
        const bool unmounted = unmountShare(*live);
        // Hidden before the result is checked, so the overlay goes away after a failed unmount
        // too.
        AppLoader::shared().hideAppLoader();
        if (!unmounted) {
            Alert::shared().showError("Could not unmount " + share.name);
        }
        // After a success the workspace's did-unmount notification refreshes the list.
    }
    // Released last, after the messages have been requested, on both the mount and the unmount
    // path.
    hold.release();
}

bool Share::mountSmbShare(const std::string& name, const std::string& user, const std::string& password) {
    log("Share: mountSmbShare(" + name + ")");
    if (name.empty()) {
        return false;
    }
    const std::string url = smbMountURL(name);
    const auto e = env();
    // A missing mount hook counts as status 1 and so takes the failure path below.
    const std::int32_t status = e->mountURL ? e->mountURL(url, user, password) : 1;
    // The sign decides the log line: a positive status is logged as an invalid address, while a
    // negative one falls through to the last line, which allows for a cancelled login. Both return
    // false.
    if (status > 0) {
        log("Share: ERROR sharePath " + url + " Not Valid");
        return false;
    }
    // A status of 0 alone is not enough. This temporary share lets ownMount confirm that the
    // volume is really listed; for SMB it needs only the name and the type.
    Share probe;
    probe.setName(name);
    probe.setConnectionType("smb");
    if (status == 0 && ownMount(probe)) {
        log("Mounted " + name);
        return true;
    }
    log("Share: ERROR mounting SMB share user may have cancelled user creds " + name);
    return false;
}

bool Share::mountNfsShare(const std::string& exportPath) {
    log("Share: mountNfsShare(" + exportPath + ")");
    if (exportPath.empty()) {
        return false;
    }
    const auto e = env();
    const auto os = e->osVersion ? e->osVersion() : platform::ProcessInfo::operatingSystemVersion();
    // This address with the mount options is used only in the error line below; the mount itself
    // uses the plain location.
    const std::string url = nfsMountURL(exportPath, os, e->nfsReadAhead ? e->nfsReadAhead() : std::string());
    const std::int32_t status = e->mountURL ? e->mountURL(nfsMountLocation(exportPath), std::string(), std::string()) : 1;
    // Unlike SMB, any status other than 0 ends here with the same log line.
    if (status != 0) {
        log("Share: ERROR sharePath " + url + " Not Valid");
        return false;
    }
    Share probe;
    // ownMount refuses an empty name, so the export path stands in for it; the match itself is
    // made on the mount path.
    probe.setName(exportPath);
    probe.setConnectionType("nfs");
    probe.setMountPath(exportPath);
    if (!ownMount(probe)) {
        log("Share: ERROR mounting NFS share " + exportPath + ", its mount is not listed");
        return false;
    }
    return true;
}

bool Share::unmountShare(const Share& share) {
    const std::string name = share.name();
    log("Share: unmountShare(" + name + ")");
    if (name.empty()) {
        log("ERROR cannot umount the share, the share name is empty");
        return false;
    }
    log("Attempting to unmount " + name);
    // The volume to unmount is the one ownMount finds, so a local volume that happens to have the
    // share's name is left alone. A share that is not mounted gives no volume and is reported as a
    // failure.
    const auto own = ownMount(share);
    const auto e = env();
    if (!own || !e->unmount || !e->unmount(*own)) {
        log("ERROR cannot umount the share there was an error");
        return false;
    }
    log("Share: Unmounted " + name);
    return true;
}

// ---------------------------------------------------------------- indexing and opening

void Share::setSpotlightIndex(const nlohmann::json& body) {
    // The listed share is not looked up here, so the message must carry what ownMount needs: name
    // and type, and for NFS the mount path as well.
    const auto share = fromDictionary(body);
    log("Share: setSpotlightIndex(" + share->name() + " -> " + trueOrFalse(share->isSpotlightIndexingEnabled()));
    platform::DispatchQueue::global(platform::QualityOfService::userInitiated)->async([share] {
        applySpotlightIndexing(share);
    });
}

void Share::applySpotlightIndexing(const std::shared_ptr<Share>& share) {
    OutsideClickHold hold = takeHold();
    const std::string name = share->name();
    // Only the share's own mount is indexed, never a local volume that bears its name.
    const bool mounted = ownMount(*share).has_value();
    const auto e = env();
    if (share->isSpotlightIndexingEnabled()) {
        // One report: the error with its reason on the line under it.
        std::optional<std::string> reason;
        if (!mounted) {
            reason = "The share is not mounted.";
        } else if (e->enableSpotlightExplained) {
            // The hook that explains itself is preferred; the plain one is asked only when this
            // one is not set.
            reason = e->enableSpotlightExplained(name);
        } else if (!e->enableSpotlight || !e->enableSpotlight(name)) {
            reason = std::string();
        }
        if (!reason) {
            Alert::shared().showNotification("Indexing enabled for " + name);
        } else {
            Alert::shared().showError("Indexing failed for " + name + (reason->empty() ? "" : "\n" + *reason));
            log("ERROR failed to index share " + name + (reason->empty() ? "" : ": " + *reason));
        }
    } else {
        // An unmounted share, a missing hook and a refused change all lead to the same error,
        // without a reason.
        if (mounted && e->disableSpotlight && e->disableSpotlight(name)) {
            Alert::shared().showNotification("Indexing disabled for " + name);
        } else {
            Alert::shared().showError("Unindexing failed for " + name);
            log("ERROR failed to unindex share " + name);
        }
    }
    // The list is sent again after a failure too, so the page's switch can follow the actual
    // state.
    Shares::syncFrontEnd();
    AppLoader::shared().hideAppLoader();
    hold.release();
}

void Share::selectShare(const nlohmann::json& body) {
    OutsideClickHold hold = takeHold();
    const auto share = fromDictionary(body);
    // The root of the share's own mount: never a path taken from the message.
    if (const auto own = ownMount(*share)) {
        const auto e = env();
        if (e->openURL) {
            e->openURL(own->rootUri);
        }
    }
    hold.release();
}

// ---------------------------------------------------------------- automount

void Share::setAutoMountEnabled(const nlohmann::json& body) {
    const auto requested = fromDictionary(body);
    platform::DispatchQueue::global(platform::QualityOfService::userInitiated)->async([requested] {
        // The listed share is used because its name, path and type form the stored entry and its
        // flag is the one that changes. The message supplies only the wanted state.
        const auto live = Shares::findShare(*requested);
        log("Share: set share " + live->name() + " connect at launch: " + trueOrFalse(live->isAutoMountEnabled()) +
            " -> " + trueOrFalse(requested->isAutoMountEnabled()));
        if (requested->isAutoMountEnabled()) {
            enableAutomount(live);
        } else {
            disableAutomount(live);
        }
    });
}

void Share::enableAutomount(const std::shared_ptr<Share>& live) {
    // Its own mount: the other kind's volume of the same name does not count.
    if (ownMount(*live)) {
        addAutomount(*live);
    } else {
        const auto e = env();
        if (e->notificationCenter) {
            e->notificationCenter->post(kNotificationUpdateStatusLabel, shareClass(),
                                        {{kUserInfoStatusLabel, std::string("Mount the share and try again")}});
        }
    }
    AppLoader::shared().hideAppLoader();
    Shares::syncFrontEnd();
}

void Share::disableAutomount(const std::shared_ptr<Share>& live) {
    // Removing needs no mount, so an automount can be switched off while the share is offline.
    removeAutomount(*live);
    AppLoader::shared().hideAppLoader();
    Shares::syncFrontEnd();
}

void Share::addAutomount(Share& share) {
    log("Shares: addAutomount(" + share.name() + ")");
    // The parentheses matter: with braces, nlohmann::json can read the argument as a list and wrap
    // the object in an array. The entry is built before the update, so the share's lock is not
    // taken inside it.
    const nlohmann::json entry(share.automountDictionary());
    const auto e = env();
    // The list is read and written back within one update, so that a change made by another thread
    // between the two steps is not lost.
    e->defaults->update(AutoMountShare::automountsKey,
                        [&entry](const std::optional<nlohmann::json>& stored) -> std::optional<nlohmann::json> {
                            // With nothing stored, or a value that is not a list, a new list with
                            // only this entry takes its place.
                            if (!stored || !stored->is_array()) {
                                return nlohmann::json::array({entry});
                            }
                            // Readable entries are written back in their parsed form; the others stay.
                            nlohmann::json list = nlohmann::json::array();
                            for (const auto& element : *stored) {
                                const auto dictionary = AutoMountShare::textDictionary(element);
                                list.push_back(dictionary ? nlohmann::json(AutoMountShare::parse(*dictionary).dictionary())
                                                          : element);
                            }
                            list.push_back(entry);
                            return list;
                        });
    share.setIsAutoMountEnabled(true);
}

void Share::removeAutomount(Share& share) {
    log("Shares: removeAutomount(" + share.name() + ")");
    // The share goes through the same parsing as the stored entries, so both sides of the
    // comparison below have the same form.
    AutoMountShare identity = AutoMountShare::parse(share.automountDictionary());
    bool listed = false;
    const auto e = env();
    e->defaults->update(AutoMountShare::automountsKey,
                        [&](const std::optional<nlohmann::json>& stored) -> std::optional<nlohmann::json> {
                            if (!stored || !stored->is_array()) {
                                return stored; // nothing stored, or no list: left as it is
                            }
                            // Set when a list exists, whether or not it contains the share: either
                            // way the share is not in the list afterwards.
                            listed = true;
                            nlohmann::json list = nlohmann::json::array();
                            for (const auto& element : *stored) {
                                const auto dictionary = AutoMountShare::textDictionary(element);
                                // An element that cannot be read cannot be compared either, so it
                                // is kept as it is.
                                if (!dictionary) {
                                    list.push_back(element);
                                    continue;
                                }
                                const AutoMountShare parsed = AutoMountShare::parse(*dictionary);
                                // Every entry equal in name, path and type is left out, so
                                // repeated entries of a share go together. One with the same name
                                // but another type or path stays.
                                if (!(parsed == identity)) {
                                    list.push_back(parsed.dictionary());
                                }
                            }
                            return list;
                        });
    // Without a stored list the share's flag is left as it was.
    if (listed) {
        share.setIsAutoMountEnabled(false);
    }
}

} // namespace vessamont
