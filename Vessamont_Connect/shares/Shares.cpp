/*
 * Builds the list of the server's SMB shares and NFS exports by running system tools and parsing
 * their text, then marks each row with its automount, mount and indexing state. A finished list
 * replaces the shared one whole, which posts a change notice; a front-end sync also sends it as a
 * script call. Lookups by name or request run a fresh listing too, so they replace the shared list
 * as well. Workspace notices update the mount marks of the current rows between listings. Access
 * to the system mostly goes through a replaceable environment, while the command-line tools are
 * run directly.
 */
#include "Vessamont_Connect/shares/Shares.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>
#include <utility>

#include "KivoClientKit/KeychainController.h"
#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "KivoClientKit/SpotlightController.h"
#include "KivoClientKit/TextPieces.h"
#include "Platform/network/NetworkMounter.h"
#include "Platform/runtime/PrintableText.h"
#include "Platform/runtime/Process.h"
#include "Platform/runtime/Text.h"
#include "Platform/system/SystemTools.h"
#include "Platform/web/ScriptCall.h"
#include "Vessamont_Connect/shell/AppDelegate.h"
#include "Vessamont_Connect/shell/Notifications.h"

namespace vessamont {
namespace {

// The stand-ins give up after 15 s; a tool that hangs beyond this one is stopped.
constexpr auto kToolTimeLimit = std::chrono::seconds(30);

// The two fields are independent: a run can succeed with empty output, so callers that need text
// test both.
struct ToolRun {
    bool succeeded = false;
    std::string output; // empty when it was not UTF-8
};

// Blocks the calling thread until the tool ends or the time limit stops it, which is why listings
// belong on a background queue.
ToolRun runTool(const char* targetPath, const std::vector<std::string>& arguments) {
    platform::ProcessOptions options;
    options.timeLimit = kToolTimeLimit;
    auto result = platform::Process::runWithOptions(platform::SystemTools::resolve(targetPath), arguments, options);
    ToolRun run;
    run.succeeded = result.succeeded();
    // Bytes that are not UTF-8 leave output empty while succeeded stays true; getSmbShareNames
    // then takes its "no returned data" path instead of parsing them.
    if (platform::Text::isValidUtf8(result.output)) {
        run.output = std::move(result.output);
    }
    return run;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The carriage return counts as a blank here, so a line ending in CR LF and split at the LF yields
// the same name as one ending in LF alone.
std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The first word after leading white space, up to a blank or tab.
std::string firstWord(const std::string& line) {
    std::size_t start = 0;
    while (start < line.size() && (isBlank(line[start]) || line[start] == '\r' || line[start] == '\n')) {
        ++start;
    }
    std::size_t end = start;
    // This loop stops at a blank or tab but not at a carriage return, so a word that ends the line
    // may still carry one; withoutTrailingBlanks takes it off.
    while (end < line.size() && !isBlank(line[end])) {
        ++end;
    }
    return withoutTrailingBlanks(line.substr(start, end - start));
}

// The path's last component; a trailing "/" is ignored and "/" itself stays "/".
std::string lastPathComponent(std::string path) {
    // The size test keeps a lone "/" from being emptied: "/" stays as it is, while "tank/media/"
    // becomes "tank/media" and yields "media" below.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path == "/") {
        return path;
    }
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A mounted SMB volume may bear the share's name as written or in its folded form, so either
// counts. NFS names are compared exactly by the callers instead.
bool sameSmbName(const std::string& shareName, const std::string& volumeName) {
    return volumeName == shareName || volumeName == platform::Workspace::foldedShareName(shareName);
}

// Holds the names as the caller passed them in, not as the volumes spell them; the kinds stay
// apart because one name may exist as both.
struct MountedNames {
    std::set<std::string> smb;
    std::set<std::string> nfs;
};

// The volume names are read once, so both kinds are judged against the same snapshot.
MountedNames mountedNames(const std::vector<std::string>& smbNames, const std::vector<std::string>& nfsNames) {
    MountedNames mounted;
    const auto volumes = Shares::mountedVolumeNames();
    for (const auto& name : smbNames) {
        if (std::any_of(volumes.begin(), volumes.end(), [&](const std::string& v) { return sameSmbName(name, v); })) {
            mounted.smb.insert(name);
        }
    }
    for (const auto& name : nfsNames) {
        if (std::find(volumes.begin(), volumes.end(), name) != volumes.end()) {
            mounted.nfs.insert(name);
        }
    }
    return mounted;
}

// Guards only the pointer below. The environment it points to is const, so a caller copies the
// pointer under the lock and then uses it without one.
std::mutex environmentMutex;
std::shared_ptr<const Shares::Environment> currentEnvironment;

} // namespace

// ---------------------------------------------------------------- environment

Shares::Environment Shares::Environment::system() {
    // The lambdas look up their shared objects when called, whereas defaults and
    // notificationCenter are fetched here, when the environment is built.
    Environment e;
    e.serverFound = [] { return kivo::KivoServerCommunication::shared().serverFound(); };
    e.mountedVolumes = [] { return platform::Workspace::shared().mountedVolumes(); };
    e.defaults = platform::UserDefaults::standard();
    e.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    e.smbCredential = [] { return kivo::KeychainController::serverCredentialsFor(Share::kSmbHost); };
    e.mountURL = [](const std::string& url, const std::string& user, const std::string& password) {
        return platform::NetworkMounter::mountURLSync(url, user, password);
    };
    e.unmount = [](const platform::MountedVolume& volume) { return platform::Workspace::shared().unmount(volume); };
    e.openURL = [](const std::string& url) { return platform::Workspace::shared().openURL(url); };
    e.takeOutsideClickHold = [] {
        AppDelegate* delegate = AppDelegate::shared();
        // Without an application delegate the caller gets a default-constructed hold, so it need
        // not test for one.
        return delegate != nullptr ? delegate->takeOutsideClickHold() : OutsideClickHold();
    };
    e.osVersion = [] { return platform::ProcessInfo::operatingSystemVersion(); };
    e.nfsReadAhead = [] { return kivo::KivoServerCommunication::shared().nfsReadAhead(); };
    e.enableSpotlight = [](const std::string& name) {
        return kivo::SpotlightController::enableSpotlightIndexingForShareWithAdmin(name);
    };
    e.enableSpotlightExplained = [](const std::string& name) -> std::optional<std::string> {
        auto enabling = kivo::SpotlightController::enableSpotlightIndexingExplained(name);
        if (enabling.enabled) {
            return std::nullopt;
        }
        return std::move(enabling.reason);
    };
    e.disableSpotlight = [](const std::string& name) {
        return kivo::SpotlightController::disableSpotlightIndexingForShare(name);
    };
    e.notificationCenter = platform::NotificationCenter::defaultCenter();
    return e;
}

std::shared_ptr<const Shares::Environment> Shares::environment() {
    // The system environment is built on first use with the lock held, so Environment::system()
    // must not call environment() itself: the mutex is not recursive. If setEnvironment ran
    // earlier, this step is skipped.
    std::lock_guard lock(environmentMutex);
    if (!currentEnvironment) {
        currentEnvironment = std::make_shared<const Environment>(Environment::system());
    }
    return currentEnvironment;
}

void Shares::setEnvironment(Environment environment) {
    // Operations that already fetched the previous environment finish with it, since their shared
    // pointer keeps it alive; only later calls to environment() see the replacement.
    auto replacement = std::make_shared<const Environment>(std::move(environment));
    std::lock_guard lock(environmentMutex);
    currentEnvironment = std::move(replacement);
}

void Shares::log(const std::string& line) {
    const auto e = environment();
    if (e->log) {
        e->log(line);
    }
}

// ---------------------------------------------------------------- shared list

Shares& Shares::shared() {
    // Kept for the life of the process: a front-end sync may still run on its queue at exit.
    static Shares* const instance = new Shares();
    return *instance;
}

// The handlers capture a bare this, which holds because shared() makes the instance and never
// destroys it. Observing starts with the first call to shared().
Shares::Shares() {
    // The workspace's volume notifications; never removed.
    const auto center = platform::Workspace::shared().notificationCenter();
    observations_.push_back(center->addObserver(platform::Workspace::kDidMountNotification, nullptr,
                                                [this](const platform::Notification& n) { shareWasMounted(n); }));
    observations_.push_back(center->addObserver(platform::Workspace::kDidUnmountNotification, nullptr,
                                                [this](const platform::Notification& n) { shareWasUnMounted(n); }));
    observations_.push_back(center->addObserver(platform::Workspace::kDidRenameVolumeNotification, nullptr,
                                                [this](const platform::Notification& n) { shareWasRenamed(n); }));
}

// Copies the vector but not the rows: a mark set on a returned share is seen by every holder of
// that share.
std::optional<std::vector<std::shared_ptr<Share>>> Shares::allShares() const {
    std::lock_guard lock(mutex_);
    return allShares_;
}

void Shares::setAllShares(std::optional<std::vector<std::shared_ptr<Share>>> shares) {
    {
        // The lock ends with this block, before the notice is posted. An observer run from within
        // post may call allShares(), which would deadlock if the mutex were still held.
        std::lock_guard lock(mutex_);
        allShares_ = std::move(shares);
    }
    if (const auto e = environment(); e->notificationCenter) {
        e->notificationCenter->post(kNotificationShareListChanged, this);
    }
}

// ---------------------------------------------------------------- listing

std::vector<std::string> Shares::parseSmbView(const std::string& output) {
    std::vector<std::string> names;
    // The share column ends where the header's "Type" column starts; names may hold blanks.
    std::optional<std::size_t> typeColumn;
    for (const std::string& line : kivo::TextPieces::split(output, '\n')) {
        // The header is looked for only until a column is known, so a later row for a share itself
        // named "Share" is read as data.
        if (!typeColumn && firstWord(line) == "Share") {
            if (const auto column = line.find("Type"); column != std::string::npos) {
                typeColumn = column;
                continue;
            }
        }
        // A cheap first filter that drops rulers, summary lines and other share types; the column
        // test below decides about the lines that remain.
        if (line.find("Disk") == std::string::npos) {
            continue;
        }
        // The length test keeps compare and the index inside the line. With "Type" at column 12,
        // "My Media    Disk" has "Disk" at 12 and ends at 16, so it passes; its first 12
        // characters, trimmed, give "My Media".
        if (typeColumn && line.size() > *typeColumn) {
            // A disk share is one whose type column reads "Disk": a comment may hold the word too.
            if (line.compare(*typeColumn, 4, "Disk") != 0 ||
                (line.size() > *typeColumn + 4 && !isBlank(line[*typeColumn + 4]) && line[*typeColumn + 4] != '\r')) {
                continue;
            }
            names.push_back(withoutTrailingBlanks(line.substr(0, *typeColumn)));
        } else {
            // With no known column, or a line too short to reach it, there is no boundary to cut
            // at, so the name is taken as the first word.
            names.push_back(firstWord(line));
        }
    }
    return names;
}

// None stands for a failed tool, empty output and a table without disk shares alike. The listing
// then adds no SMB rows and goes on to the exports.
std::optional<std::vector<std::string>> Shares::getSmbShareNames() {
    const ToolRun run = runTool(kSmbUtil, {"view", "-g", "//@smbshare"});
    if (!run.succeeded) {
        log("ERROR /usr/bin/smbutil view -g smbshare failed terminationStatus status not 0");
        return std::nullopt;
    }
    if (run.output.empty()) {
        log("ERROR /usr/bin/smbutil view -g smbshare pipe data is empty, no returned data");
        return std::nullopt;
    }
    auto names = parseSmbView(run.output);
    if (names.empty()) {
        return std::nullopt;
    }
    log("SUCCESS /usr/bin/smbutil view -g");
    return names;
}

// For example "/mnt/tank/media everyone" is cut at the blank and loses five characters, giving
// "tank/media", while "/srv/data" stays whole. "/mnt" alone lacks the trailing slash and stays
// too; getAllShares drops it later.
std::vector<std::string> Shares::parseExports(const std::string& output) {
    std::vector<std::string> exports;
    for (const std::string& line : kivo::TextPieces::split(output, '\n')) {
        if (line.empty() || platform::Text::contains(platform::Text::lowercased(line), "exports list")) {
            continue;
        }
        // When the line has no blank, find returns npos and substr takes the whole line.
        std::string path = line.substr(0, line.find(' '));
        // Only the pool's own prefix goes: an export elsewhere keeps its whole path.
        if (path.starts_with("/mnt/")) {
            path.erase(0, 5);
        }
        exports.push_back(std::move(path));
    }
    return exports;
}

// A failed run and a server without exports both give an empty list, so the caller has no separate
// failure case.
std::vector<std::string> Shares::getNfsExports() {
    const ToolRun run = runTool(kShowmount, {"-e", "fennestra"});
    if (!run.succeeded) {
        return {};
    }
    return parseExports(run.output);
}

std::vector<std::string> Shares::mountedVolumeNames() {
    const auto e = environment();
    std::vector<std::string> names;
    if (e->mountedVolumes) {
        for (const auto& volume : e->mountedVolumes()) {
            names.push_back(volume.name);
        }
    }
    return names;
}

std::vector<std::string> Shares::mountedShareNames(const std::vector<std::string>& smbNames,
                                                   const std::vector<std::string>& nfsNames) {
    const MountedNames mounted = mountedNames(smbNames, nfsNames);
    // The set merges both kinds: a name mounted as SMB and as NFS appears once, and the result is
    // sorted by name rather than in listing order.
    std::set<std::string> all = mounted.smb;
    all.insert(mounted.nfs.begin(), mounted.nfs.end());
    return {all.begin(), all.end()};
}

// None means that no usable list is stored, while an empty vector means a list without readable
// entries. The environment's defaults must be set, as they are used without a test.
std::optional<std::vector<AutoMountShare>> Shares::getAutomounts() {
    const auto e = environment();
    const auto stored = e->defaults->object(AutoMountShare::automountsKey);
    if (!stored || !stored->is_array()) {
        return std::nullopt;
    }
    std::vector<AutoMountShare> entries;
    for (const auto& element : *stored) {
        if (const auto dictionary = AutoMountShare::textDictionary(element)) {
            entries.push_back(AutoMountShare::parse(*dictionary));
        } else {
            // The replace handler keeps dump from throwing on texts that are not valid UTF-8, and
            // escaping the control characters keeps the entry on one log line.
            log("Shares: skipping an automount entry that is not a dictionary of texts: " +
                platform::PrintableText::escapeControlCharacters(element.dump(-1, ' ', false,
                                                                             nlohmann::json::error_handler_t::replace)));
        }
    }
    return entries;
}

// The name is later appended to "/Volumes/" for mdutil, so a slash or ".." would make that path
// point somewhere else.
bool Shares::isUsableName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return false;
    }
    // The parameter is unsigned so that UTF-8 bytes pass: 0xC3, the first byte of "é", would be
    // -61 as a signed char and count as below 0x20.
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Runs in a fixed order: SMB rows, NFS rows, mount marks, then indexing state, which is asked only
// for rows already marked as mounted.
std::vector<std::shared_ptr<Share>> Shares::getAllShares() {
    const auto e = environment();
    std::vector<std::shared_ptr<Share>> list;
    if (!e->serverFound || !e->serverFound()) {
        // An empty list is published rather than none, so rows from an earlier listing disappear
        // when the server is not found.
        shared().setAllShares(list);
        return list;
    }
    const auto automounts = getAutomounts();
    const auto refuse = [](const std::string& name) {
        log("Shares: not listing a share whose name is not one path component: " +
            platform::PrintableText::escapeControlCharacters(name));
    };

    if (const auto names = getSmbShareNames()) {
        for (const auto& name : *names) {
            if (name.empty()) {
                continue;
            }
            if (!isUsableName(name)) {
                refuse(name);
                continue;
            }
            nlohmann::json dictionary = {{"name", name}, {"connectionType", "smb"}};
            if (automounts && std::any_of(automounts->begin(), automounts->end(),
                                          [&](const AutoMountShare& entry) { return entry.name() == name; })) {
                dictionary["isAutoMountEnabled"] = true;
            }
            list.push_back(Share::fromDictionary(dictionary));
        }
    }

    for (const auto& text : getNfsExports()) {
        if (text.empty()) {
            continue;
        }
        // The row is named after the last component but keeps the whole text as its mount path:
        // "tank/media" gives the name "media" and the path "tank/media".
        const std::string component = lastPathComponent(text);
        if (component == "mnt") {
            continue; // the pool's root is no share
        }
        if (!isUsableName(component)) {
            refuse(component);
            continue;
        }
        nlohmann::json dictionary = {{"name", component}, {"connectionType", "nfs"}, {"mountPath", text}};
        // Compared by path and not by name, so "tank/media" and "backup/media", both named
        // "media", keep separate automount flags. The stored path must have the same form, without
        // "/mnt/".
        if (automounts && std::any_of(automounts->begin(), automounts->end(),
                                      [&](const AutoMountShare& entry) { return entry.mountPath() == text; })) {
            dictionary["isAutoMountEnabled"] = true;
        }
        list.push_back(Share::fromDictionary(dictionary));
    }

    // Each row by its own mount: a volume that merely bears the name may be the other kind's.
    for (const auto& share : list) {
        if (Share::ownMount(*share)) {
            share->setIsMounted(true);
        }
    }

    for (const auto& share : list) {
        if (!share->isMounted()) {
            continue;
        }
        // The tool runs once per mounted row, one after another, so each may add up to the time
        // limit. The flag stays false if the run fails.
        const ToolRun run = runTool(kMdutil, {"/Volumes/" + share->name(), "-s"});
        if (run.succeeded && run.output.find("enabled") != std::string::npos) {
            share->setIsSpotlightIndexingEnabled(true);
        }
    }

    // Published only after all marks are set, so observers of the change notice do not see
    // half-filled rows.
    shared().setAllShares(list);
    return list;
}

// ---------------------------------------------------------------- front end

std::string Shares::setSharesCall(const std::vector<std::shared_ptr<Share>>& shares) {
    // Made an array explicitly: a default json value is null, and an empty list would then be sent
    // as null instead of [].
    nlohmann::json payload = nlohmann::json::array();
    for (const auto& share : shares) {
        payload.push_back(share->toDictionary());
    }
    return platform::ScriptCall::withJson("setShares", payload);
}

void Shares::syncFrontEnd() {
    log("Shares: syncFrontEnd()");
    // The listing waits for several tools, so it is moved off the caller's thread. Each call makes
    // its own queue, so two syncs are not ordered against each other.
    platform::DispatchQueue::makeSerial("shares")->async([] {
        const auto list = getAllShares();
        shared().sender_.send(setSharesCall(list));
    });
}

// The result is never null. Listed rows always have a name, so an empty name tells the caller that
// nothing was found.
std::shared_ptr<Share> Shares::findShare(const std::string& name) {
    for (const auto& share : getAllShares()) {
        if (share->name() == name) {
            return share;
        }
    }
    return std::make_shared<Share>();
}

// With an SMB share "media" and an export "tank/media", a request of type "nfs" with that path
// skips the SMB row and returns the export. The path counts for NFS only, and the type is compared
// without regard to case.
std::shared_ptr<Share> Shares::findShare(const Share& requested) {
    const std::string type = platform::Text::lowercased(requested.connectionType());
    if (type.empty()) {
        return findShare(requested.name());
    }
    const std::string name = requested.name();
    const std::string mountPath = requested.mountPath();
    for (const auto& share : getAllShares()) {
        if (share->name() == name && platform::Text::lowercased(share->connectionType()) == type &&
            (type != "nfs" || share->mountPath() == mountPath)) {
            return share;
        }
    }
    return std::make_shared<Share>();
}

// ---------------------------------------------------------------- observers

void Shares::mark(const platform::Notification& notification) {
    const auto* volume = platform::userInfoValue<std::string>(notification.userInfo, platform::Workspace::kVolumeLocalizedNameKey);
    if (volume == nullptr) {
        return;
    }
    // Works on a copy of the list, so the list's mutex is not held while ownMount queries the
    // volumes. Before the first listing there is nothing to mark.
    const auto shares = allShares();
    if (!shares) {
        return;
    }
    for (const auto& share : *shares) {
        const std::string name = share->name();
        const bool matches = share->connectionType() == "smb" ? sameSmbName(name, *volume) : name == *volume;
        // The volume list already holds the change: each row of that name follows its own mount,
        // so an SMB share and an NFS export of one name are told apart.
        if (matches) {
            share->setIsMounted(Share::ownMount(*share).has_value());
        }
    }
}

// Mounting and unmounting share one handler because mark sets the flag from the current volumes,
// to true or false, and not from the kind of event.
void Shares::shareWasMounted(const platform::Notification& notification) { mark(notification); }

void Shares::shareWasUnMounted(const platform::Notification& notification) { mark(notification); }

void Shares::shareWasRenamed(const platform::Notification& notification) {
    std::cout << "renamed" << std::endl;
    std::cout << (notification.userInfo.empty() ? std::string() : std::to_string(notification.userInfo.size()) + " entries")
              << std::endl;
}

} // namespace vessamont
