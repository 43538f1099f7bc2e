/*
 * Sets this machine up as a client of a storage server: it gives the chosen network service an
 * address, enters the server's aliases in the hosts file, tunes link and file-sharing settings and
 * pings the server. configureRun drives these steps in order, through system tools and through
 * temporary files that a script installs. Settings and results live in State behind stateMutex_,
 * while runMutex_ keeps configuration runs and hosts-file removals apart. Progress posts and the
 * follow-up to a rename run on queues, and the destructor waits for them. Further methods read
 * names, addresses and volumes back from tools and files.
 */
#include "KivoClientKit/KivoServerCommunication.h"

#include "KivoClientKit/AppleScriptErrorLog.h"

#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string_view>
#include <thread>

#include "KivoClientKit/KernSysctl.h"
#include "KivoClientKit/PrivilegedInstall.h"
#include "KivoClientKit/SMBPerformanceController.h"
#include "KivoClientKit/TextPieces.h"
#include "Platform/network/HostNameLookup.h"
#include "Platform/network/Workspace.h"
#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/ProcessInfo.h"
#include "Platform/runtime/SystemPaths.h"
#include "Platform/runtime/Text.h"
#include "Platform/system/HardwareInfo.h"
#include "Platform/system/SystemTools.h"

namespace kivo {
namespace {

using platform::Text;

// The tools' places on the target system. runTool passes each path through SystemTools::resolve
// before it starts the program.
constexpr const char* kNetworkSetup = "/usr/sbin/networksetup";
constexpr const char* kPing = "/sbin/ping";
constexpr const char* kSysctl = "/usr/sbin/sysctl";
constexpr const char* kSmbUtil = "/usr/bin/smbutil";
constexpr const char* kDsCacheUtil = "/usr/bin/dscacheutil";
// The name a configured service carries. configureRun renames the chosen service to it, and
// networkServices and renameFollowUp move the service of that name to the front of the list.
constexpr const char* kServiceName = "Vessamont";

// Names of files in the home directory. They exist from their creation until removeTempFiles, and
// installLineForTempFile goes by their existence alone, so a leftover counts like a fresh one
// there.
constexpr const char* kTempHosts = ".tmphosts";
constexpr const char* kTempMyricom = ".tempmyricomsettings";
constexpr const char* kTempNfs = ".tempnfs.conf";
constexpr const char* kMyricomSettingsPath = "/etc/myri_settings.conf";
constexpr const char* kNfsConfPath = "/etc/nfs.conf";
// The names that the new hosts line gives the server. pingSever asks for "fennestra", and
// lookUpServerSmbName and verifyServerInitialization for "vessamont", each as a literal, so a
// change here must reach those places too.
constexpr std::array<std::string_view, 3> kAliases = {"vessamont", "fennestra", "smbshare"};

// Tool output as UTF-8 text; output that does not decode counts as empty.
std::string decoded(const platform::ProcessResult& result) {
    return Text::isValidUtf8(result.output) ? result.output : std::string();
}

// A program that could not be started reports the shell's "command not found" status.
int terminationStatus(const platform::ProcessResult& result) {
    if (!result.started) {
        return 127;
    }
    // A process ended by a signal yields the signal's number, so 9 may be an exit status or a
    // signal. pingSever uses the value for its log line alone.
    return result.exitedNormally ? result.exitStatus : result.terminationSignal;
}

// A DHCP lease, not a self-assigned link-local address, which only means no lease yet.
bool isAssignedAddress(const std::string& address) {
    return IPAddress::validIpAddress(address) && address.rfind("169.254.", 0) != 0;
}

// The address field of a hosts line: its first token outside a comment.
std::string hostsAddressField(const std::string& line) {
    const auto fields = platform::HostNameLookup::hostsLineFields(line);
    return fields.empty() ? std::string() : fields.front();
}

// True when one of the names after a hosts line's address is `name` (host names ignore case).
bool hostsLineNames(const std::string& line, const std::string& name) {
    const auto fields = platform::HostNameLookup::hostsLineFields(line);
    // The size is checked first, because begin() + 1 needs at least one field. The address itself
    // is left out of the comparison.
    return fields.size() > 1 && std::any_of(fields.begin() + 1, fields.end(), [&](const std::string& field) {
               return Text::equalsIgnoringCase(field, name);
           });
}

// A line the engine's configuration stands for: one of its names is an alias.
bool namesAnAlias(const std::string& line) {
    return std::any_of(kAliases.begin(), kAliases.end(),
                       [&](std::string_view a) { return hostsLineNames(line, std::string(a)); });
}

// A line a new configuration drops: an alias anywhere in it, comments and longer words included.
bool mentionsAnAlias(const std::string& line) {
    return std::any_of(kAliases.begin(), kAliases.end(), [&](std::string_view a) { return Text::contains(line, a); });
}

// Shortest decimal form with at least one digit after the point (1.0, 2.5, 1.25).
std::string formatFactor(double value) {
    // std::to_chars gives the shortest text that reads back as the same double: 1.25 stays "1.25",
    // while 1.0 comes out as "1" and gains its ".0" below.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // An 'e' marks an exponent, and an 'n' occurs in both "inf" and "nan"; none of these may get
    // ".0" appended.
    if (text.find_first_of(".en") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// ---- label scan over code points ----

bool isSpace(char32_t c) {
    // Blanks within a line. labelScan needs them apart from line breaks: a space ends the word
    // that holds the label, while a line break ends the value.
    return c == U' ' || c == U'\t' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

bool isBlank(char32_t c) { return isSpace(c) || isLineBreak(c); }

} // namespace

// The values behind the accessors, reached with stateMutex_ held. The initial values are what the
// engine works with until a setter or a configuration run replaces them.
struct KivoServerCommunication::State {
    bool serverFound = false;
    // Absent until setAllShares gives a list, so "no list" can be told from an empty list.
    std::optional<std::vector<std::shared_ptr<Volume>>> allShares;
    std::string dbxType = "userId";
    // 9999 stands for "no user number yet"; configureRun and setIpAddress compare against it.
    std::int64_t userNumber = 9999;
    // Not valid to validIpAddress, because its octets have leading zeros. In kIpaKey mode
    // setIpAddress therefore refuses it until another address is set.
    std::string clientIpAddress = "000.000.000.000";
    std::shared_ptr<NetworkService> selectedNetworkService;
    std::string clientNetMask = "255.255.255.0";
    // Equal to serverIpAddressDefaultValue, which means that no server address was given and one
    // has to be derived.
    std::shared_ptr<IPAddress> serverIpAddress = IPAddress::make("0.0.0.0");
    // Becomes the last number of a server address that newEntryServerAddress derives from the
    // client's address.
    std::int64_t serverId = 250;
    std::vector<std::shared_ptr<NetworkService>> availableNetworkServices;
    std::string nfsReadAhead = "64";
    // Without a last octet this is not a valid address, so newEntryServerAddress gives nothing in
    // DHCP mode until setIpAddress has stored a full one.
    std::string dhcpAddress = "198.168.0.";
};

// ---------------------------------------------------------------- construction

KivoServerCommunication::Dependencies KivoServerCommunication::Dependencies::system() {
    Dependencies d;
    d.logger = Logger::shared().shared_from_this();
    d.notificationCenter = platform::NotificationCenter::defaultCenter();
    d.processorCount = platform::ProcessInfo::processorCount();
    d.physicalMemory = static_cast<std::int64_t>(platform::ProcessInfo::physicalMemory());
    // The processor count and the memory size are read once above. The functions from here on ask
    // again at each call, so volumes, interface addresses and the host name are current when used.
    d.hardwareModel = [] { return platform::HardwareInfo::model(); };
    d.cpuFrequency = [] { return Sysctl().cpuFreq(); };
    d.interfaceAddresses = [] { return platform::InterfaceAddresses::list(); };
    // The workspace's volumes, each at its place under /Volumes, as the target's file manager lists them.
    d.mountedVolumePaths = [] {
        std::vector<std::string> paths;
        for (const auto& volume : platform::Workspace::shared().mountedVolumes()) {
            paths.push_back(platform::SystemPaths::resolve("/Volumes/" + volume.name));
        }
        return paths;
    };
    d.hostName = [] { return platform::ProcessInfo::hostName(); };
    const std::string resources = platform::Bundle::main().resourcePath();
    // Without a resource directory the path stays empty; appending to an empty text would point at
    // "/shareclientcmd" in the root directory.
    d.shareclientcmdpath = resources.empty() ? std::string() : resources + "/shareclientcmd";
    // When set, leavesNfsSettingsAlone keeps a run from writing or installing the NFS and Myricom
    // files.
    d.settings.systemOwnsNfsSettings = platform::SystemPaths::usesRealRoot();
    return d;
}

namespace {
// Set after initialize has returned. sharedIfMade can therefore ask for the engine without
// creating it, and sees null rather than an engine that is still being set up.
std::atomic<KivoServerCommunication*> sharedEngine{nullptr};
} // namespace

KivoServerCommunication& KivoServerCommunication::shared() {
    // Made once and never released, as the process keeps its singletons until it ends.
    static KivoServerCommunication* const instance =
        new KivoServerCommunication(Dependencies::system());
    // A second static runs initialize and then the store once, even with several first callers,
    // who wait until both are done. The comma operator keeps that order.
    static const bool initialized = (instance->initialize(), sharedEngine.store(instance), true);
    (void)initialized;
    return *instance;
}

KivoServerCommunication* KivoServerCommunication::sharedIfMade() { return sharedEngine.load(); }

std::shared_ptr<KivoServerCommunication> KivoServerCommunication::make(Dependencies dependencies) {
    std::shared_ptr<KivoServerCommunication> engine(new KivoServerCommunication(std::move(dependencies)));
    // The constructor does not do this itself: until initialize has run, the engine has no
    // calculated read-ahead and does not listen for server-found notifications.
    engine->initialize();
    return engine;
}

// The last three values are copied from dependencies_, because the parameter has been moved from
// by then. Members are initialised in the order of their declaration, so dependencies_ must stay
// declared before them.
KivoServerCommunication::KivoServerCommunication(Dependencies dependencies)
    : serverIpAddressDefaultValue(IPAddress::make("0.0.0.0")),
      dependencies_(std::move(dependencies)),
      state_(std::make_unique<State>()),
      processorCount_(dependencies_.processorCount),
      physicalMemory_(dependencies_.physicalMemory),
      shareclientcmdpath_(dependencies_.shareclientcmdpath) {}

void KivoServerCommunication::initialize() {
    log("init KivoServerCommunication");
    // Runs the sysctl tool through threadCount, so making an engine waits for that process.
    const std::string readAhead = calculateNFSReadAhead();
    setNfsReadAhead(readAhead);
    log("nfsReadAhead: " + readAhead);
    // The handler captures this engine by pointer, so the observation has to end before the engine
    // does; the destructor removes it first.
    serverFoundObservation_ = dependencies_.notificationCenter->addObserver(
        kServerFoundNotification, nullptr,
        [this](const platform::Notification& notification) { didRecieveServerFoundNotification(notification); });
}

KivoServerCommunication::~KivoServerCommunication() {
    serverFoundObservation_.remove();
    // Queued follow-ups and posts refer to this engine.
    while (!backgroundWork_.wait(std::chrono::hours(1))) {
    }
}

// Passes on whether the queued work ended within `timeout`. The destructor repeats the same wait
// until it succeeds.
bool KivoServerCommunication::waitForBackgroundWork(std::chrono::milliseconds timeout) {
    return backgroundWork_.wait(timeout);
}

void KivoServerCommunication::log(const std::string& line) { dependencies_.logger->addTextToLogFile(line); }

// Each argument is its own list entry, so a service name with spaces stays one argument. Callers
// pass false for `captureOutput` where the way the process ended is all they look at.
platform::ProcessResult KivoServerCommunication::runTool(const std::string& systemPath,
                                                         const std::vector<std::string>& arguments,
                                                         bool captureOutput) {
    return platform::Process::run(platform::SystemTools::resolve(systemPath), arguments, captureOutput);
}

void KivoServerCommunication::logTermination(const platform::ProcessResult& result) {
    log("termination reason: " + result.terminationDescription());
}

std::string KivoServerCommunication::homePath(const std::string& name) const {
    return platform::SystemPaths::homeDirectory() + "/" + name;
}

// ---------------------------------------------------------------- state

template <typename T>
T KivoServerCommunication::stateField(T State::*field) const {
    // The copy is made before the lock is released. For a shared_ptr field the pointer alone is
    // copied, so the caller and the engine then share the record behind it.
    const std::lock_guard lock(stateMutex_);
    return (*state_).*field;
}

// Each call locks by itself, so two calls are not one step. Code that needs several fields of the
// same moment takes the lock directly, as newEntryServerAddress does.
template <typename T>
void KivoServerCommunication::setStateField(T State::*field, T value) {
    const std::lock_guard lock(stateMutex_);
    (*state_).*field = std::move(value);
}

bool KivoServerCommunication::serverFound() const { return stateField(&State::serverFound); }
void KivoServerCommunication::setServerFound(bool value) { setStateField(&State::serverFound, std::move(value)); }
std::optional<std::vector<std::shared_ptr<Volume>>> KivoServerCommunication::allShares() const {
    return stateField(&State::allShares);
}
void KivoServerCommunication::setAllShares(std::optional<std::vector<std::shared_ptr<Volume>>> value) {
    setStateField(&State::allShares, std::move(value));
}
std::string KivoServerCommunication::dbxType() const { return stateField(&State::dbxType); }
void KivoServerCommunication::setDbxType(std::string value) { setStateField(&State::dbxType, std::move(value)); }
std::int64_t KivoServerCommunication::userNumber() const { return stateField(&State::userNumber); }
void KivoServerCommunication::setUserNumber(std::int64_t value) { setStateField(&State::userNumber, std::move(value)); }
std::string KivoServerCommunication::clientIpAddress() const { return stateField(&State::clientIpAddress); }
void KivoServerCommunication::setClientIpAddress(std::string value) {
    setStateField(&State::clientIpAddress, std::move(value));
}
std::shared_ptr<NetworkService> KivoServerCommunication::selectedNetworkService() const {
    return stateField(&State::selectedNetworkService);
}
void KivoServerCommunication::setSelectedNetworkService(std::shared_ptr<NetworkService> value) {
    setStateField(&State::selectedNetworkService, std::move(value));
}
std::string KivoServerCommunication::clientNetMask() const { return stateField(&State::clientNetMask); }
void KivoServerCommunication::setClientNetMask(std::string value) {
    setStateField(&State::clientNetMask, std::move(value));
}
std::shared_ptr<IPAddress> KivoServerCommunication::serverIpAddress() const {
    return stateField(&State::serverIpAddress);
}
void KivoServerCommunication::setServerIpAddress(std::shared_ptr<IPAddress> value) {
    setStateField(&State::serverIpAddress, std::move(value));
}
std::int64_t KivoServerCommunication::serverId() const { return stateField(&State::serverId); }
void KivoServerCommunication::setServerId(std::int64_t value) { setStateField(&State::serverId, std::move(value)); }
std::vector<std::shared_ptr<NetworkService>> KivoServerCommunication::availableNetworkServices() const {
    return stateField(&State::availableNetworkServices);
}
void KivoServerCommunication::setAvailableNetworkServices(std::vector<std::shared_ptr<NetworkService>> value) {
    setStateField(&State::availableNetworkServices, std::move(value));
}
std::string KivoServerCommunication::nfsReadAhead() const { return stateField(&State::nfsReadAhead); }
void KivoServerCommunication::setNfsReadAhead(std::string value) {
    setStateField(&State::nfsReadAhead, std::move(value));
}

// setIpAddress writes this field, at the end of a successful DHCP setup.
std::string KivoServerCommunication::dhcpAddress() const {
    const std::lock_guard lock(stateMutex_);
    return state_->dhcpAddress;
}

void KivoServerCommunication::postConfigurationProgress(const std::string& message) {
    if (message.empty()) {
        return;
    }
    // The work item holds the notification center itself and uses the engine's address just to
    // identify the sender, so posting does not read the engine's state.
    auto center = dependencies_.notificationCenter;
    const void* sender = this;
    backgroundWork_.async(platform::DispatchQueue::global(platform::QualityOfService::background),
                          [center, sender, message] {
                              center->post(kNotificationConfigurationProgress, sender,
                                           {{kUserInfoConfigurationProgress, message}});
                          });
}

void KivoServerCommunication::didRecieveServerFoundNotification(const platform::Notification& notification) {
    // A notification without a bool under this key leaves the flag as it was.
    if (const bool* status = platform::userInfoValue<bool>(notification.userInfo, kServerFoundUserInfoStatus)) {
        setServerFound(*status);
    }
}

bool KivoServerCommunication::bonjourInterface() { return false; }

// ---------------------------------------------------------------- configuration runs

bool KivoServerCommunication::configureClient() {
    // Held for the whole run, because runs write the same temporary files. A second caller waits
    // here, and so does removeServiceWithIPsFromHostsFile.
    const std::lock_guard run(runMutex_);
    return configureRun(true);
}

bool KivoServerCommunication::configureRemoteClient() {
    const std::lock_guard run(runMutex_);
    // With false the run leaves the network service, its address and its link speed alone; it
    // handles the settings files and the ping.
    return configureRun(false);
}

// The caller must hold runMutex_. The order matters: createTempHostsFile reads addresses that
// setIpAddress stores, and the ping needs the installed hosts entry. A failed rename, SMB step,
// install or link setting does not end the run; true means that a ping succeeded.
bool KivoServerCommunication::configureRun(bool direct) {
    if (direct) {
        const auto selected = selectedNetworkService();
        std::cout << "configure client " << (selected ? selected->description() : std::string("nil")) << std::endl;
    }
    log("Begin client initialize()");
    // Only this run's own pings may report the server as found.
    setServerFound(false);

    if (direct) {
        const auto selected = selectedNetworkService();
        if (!selected) {
            return false;
        }
        const std::string name = selected->serviceName();
        // An unnamed service is refused here when a user number is set. With the number still at
        // 9999, setIpAddress decides.
        if (name.empty() && userNumber() != 9999) {
            return false;
        }
        if (!setIpAddress()) {
            return false;
        }
        // setIpAddress gives the tool the name in the record, so the rename must come after it. A
        // service that already has the name is left as it is.
        if (name != kServiceName) {
            if (renameNetworkService(name, kServiceName)) {
                // The tool has renamed the service in the system, but the records still carry the
                // old name; renameFollowUp brings them into line on a queue.
                backgroundWork_.async(platform::DispatchQueue::global(platform::QualityOfService::userInitiated),
                                      [this] { renameFollowUp(); });
            } else {
                log("ERROR could not rename network service");
            }
        }
    }

    // Both calls write to the home directory; the files under /etc change when the install script
    // runs. Neither writes anything when the system owns the NFS settings.
    createMyricomSettingsFile();
    createNfsConfFile();

    SMBPerformanceController smbPerformance(dependencies_.logger);
    if (!smbPerformance.enableOrAppendSmbPerformanceEhancement()) {
        log("ERROR could not enable SMB performance enhancer");
    }

    std::string script;
    // The hosts file must have been written in this run. installLineForTempFile by itself would
    // also accept one left from an earlier run, with an old address in it.
    if (createTempHostsFile()) {
        script += installLineForTempFile(kTempHosts, hostsFilePath_);
    }
    // A leftover temporary file of an earlier run must not reach settings this system owns.
    if (!leavesNfsSettingsAlone()) {
        script += installLineForTempFile(kTempMyricom, kMyricomSettingsPath);
        script += installLineForTempFile(kTempNfs, kNfsConfPath);
    }
    runInstallScript(script);

    if (direct) {
        // These steps pass the device to the tool and not the service name, so the rename above
        // does not affect them.
        setLinkSpeed();
    }
    // After a script error runInstallScript has already removed the files; this call covers the
    // other cases.
    removeTempFiles();
    postConfigurationProgress("Finding your Vessamont");

    // Up to four pings with no pause between them, and the first success ends the run. After four
    // failures the flag keeps the false set at the start, unless a notification has changed it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (pingSever()) {
            setServerFound(true);
            log("SUCCESS server initialize()");
            return true;
        }
    }
    return false;
}

std::string KivoServerCommunication::installLineForTempFile(const std::string& name,
                                                            const std::string& systemTarget) const {
    const std::string source = homePath(name);
    // A missing source gives an empty text, which leaves the script unchanged when it is appended.
    if (!platform::FileManager::exists(source)) {
        return {};
    }
    const std::string target = platform::SystemPaths::resolve(systemTarget);
    return PrivilegedInstall::scriptLine(PrivilegedInstall::command(source, target));
}

ScriptOutcome KivoServerCommunication::runAppleScript(const std::string& script) {
    // A runner given in the dependencies takes the place of the real script call.
    return dependencies_.runAppleScript ? dependencies_.runAppleScript(script) : ScriptOutcome::run(script);
}

// True when the script ran without error. On an error the temporary files are removed.
bool KivoServerCommunication::runInstallScript(const std::string& script) {
    const auto outcome = runAppleScript(script);
    // No error record exists to log when the script could not be made. The temporary files stay
    // here and also after success; configureRun removes them itself.
    if (!outcome.made) {
        return false;
    }
    if (!outcome.error) {
        return true;
    }
    for (const auto& line : AppleScriptErrorLog::lines(*outcome.error)) {
        log(line);
    }
    removeTempFiles();
    return false;
}

void KivoServerCommunication::renameFollowUp() {
    // Read again because this runs later on a queue, when the selection may have changed or gone.
    const auto selected = selectedNetworkService();
    if (!selected) {
        return;
    }
    const std::string currentName = selected->serviceName();
    // The records and the reordering are worked on outside the state's lock: neither may call
    // back into the engine while it is held.
    std::vector<std::shared_ptr<NetworkService>> services;
    {
        const std::lock_guard lock(stateMutex_);
        services = state_->availableNetworkServices;
    }
    for (const auto& service : services) {
        // Matches by name, since the list may hold another record for the service than the
        // selected one. The first match alone is renamed, so that moveNetworkServiceToFront can
        // then find it.
        if (service && service->serviceName() == currentName) {
            service->setServiceName(kServiceName);
            break;
        }
    }
    auto reordered = moveNetworkServiceToFront(kServiceName, services);
    const std::lock_guard lock(stateMutex_);
    state_->availableNetworkServices = std::move(reordered);
}

// Autoselect comes first, so the media report read next reflects what the port chose by itself.
// That report decides the MTU, and the MTU decides which media options are looked for. A step
// without a usable answer ends the chain, and the settings made before it stay in effect.
void KivoServerCommunication::setLinkSpeed() {
    if (!setMediaToAutoSelect()) {
        return;
    }
    const auto mtu = calculateMtuSetting();
    if (!mtu) {
        log("ERROR getting MTU speed could not set mtu");
        return;
    }
    // noResult means there was nothing to set and ends the chain without a log line; failure is
    // logged.
    switch (setMtu(*mtu)) {
    case CommandOutcome::noResult:
        return;
    case CommandOutcome::failure:
        log("ERROR setting mtu speed");
        return;
    case CommandOutcome::success:
        break;
    }
    const auto media = getValidMediaOptionsForSpeed(*mtu);
    if (!media) {
        log("ERROR getting valid media for speed");
        return;
    }
    if (setMediaSpeed(*media) == CommandOutcome::failure) {
        log("ERROR setting mtu speed");
    }
}

// ---------------------------------------------------------------- reachability

bool KivoServerCommunication::pingSever() {
    // At most two packets and three seconds, and -o ends the ping at the first reply. The alias is
    // pinged and not an address, so success also shows that the name resolves.
    const auto result = runTool(kPing, {"-c", "2", "-t", "3", "-o", "fennestra"});
    if (!result.succeeded()) {
        log("ERROR ping failed with termination status " + std::to_string(terminationStatus(result)));
        return false;
    }
    const std::string text = decoded(result);
    // With at most two packets sent, the text cannot be the tail of a larger count such as "10
    // packets received".
    return !text.empty() && !Text::contains(text, "0 packets received");
}

bool KivoServerCommunication::confirmServiceIsConnectedWithIP(const std::string& ip) {
    // Anything but an address (a leading "-" would be an option) is not pinged at all.
    if (!IPAddress::validIpAddress(ip)) {
        return false;
    }
    // One packet and one second for a single address. Unlike pingSever, this logs nothing, and
    // failure of any kind gives plain false.
    const auto result = runTool(kPing, {"-q", "-c", "1", "-t", "1", ip});
    if (!result.succeeded()) {
        return false;
    }
    const std::string text = decoded(result);
    return !text.empty() && !Text::contains(text, "0 packets received");
}

// ---------------------------------------------------------------- network services and address

std::optional<std::vector<std::shared_ptr<NetworkService>>> KivoServerCommunication::networkServices() {
    // None means that the tool failed or gave no text; an empty list means that the listing held
    // no service to offer.
    const auto result = runTool(kNetworkSetup, {"-listallnetworkservices"});
    if (!result.succeeded()) {
        return std::nullopt;
    }
    const std::string text = decoded(result);
    if (text.empty()) {
        return std::nullopt;
    }
    // Plain texts, never destroyed: a listing on a worker may still run while the process exits.
    static constexpr const char* dropped[] = {"An asterisk (*) denotes that a network service is disabled.",
                                              "Bluetooth", "RS422", "RS 422", "Display FireWire"};
    std::vector<std::shared_ptr<NetworkService>> services;
    for (const auto& line : TextPieces::split(text, '\n')) {
        // A line goes when it contains one of these texts anywhere, so "Bluetooth PAN" is dropped
        // by "Bluetooth".
        if (line.empty() ||
            std::any_of(std::begin(dropped), std::end(dropped), [&](const char* d) { return Text::contains(line, d); })) {
            continue;
        }
        services.push_back(NetworkService::make(line));
    }
    return moveNetworkServiceToFront(kServiceName, std::move(services));
}

std::vector<std::shared_ptr<NetworkService>>
KivoServerCommunication::moveNetworkServiceToFront(const std::string& serviceName,
                                                   std::vector<std::shared_ptr<NetworkService>> services) {
    // Rotating the range that ends just after the match moves that one element to the front and
    // keeps the others in order: A, B, C with C matched becomes C, A, B. Null entries are passed
    // over, and without a match the list comes back unchanged.
    for (auto it = services.begin(); it != services.end(); ++it) {
        if (*it && (*it)->serviceName() == serviceName) {
            std::rotate(services.begin(), it, it + 1);
            break;
        }
    }
    return services;
}

std::string KivoServerCommunication::networkServiceIpAddress(const std::string& networkServiceName) {
    if (networkServiceName.empty()) {
        return {};
    }
    const auto result = runTool(kNetworkSetup, {"-getinfo", networkServiceName});
    if (!result.succeeded()) {
        return {};
    }
    for (auto line : TextPieces::split(decoded(result), '\n')) {
        // A line such as "IPv6 IP address: none" contains the label too. With the label removed it
        // leaves "IPv6 none", which is not an address, so the scan goes on.
        if (!Text::contains(line, "IP address: ")) {
            continue;
        }
        line = Text::removingAll(std::move(line), "IP address: ");
        if (!line.empty() && IPAddress::validIpAddress(line)) {
            return line;
        }
    }
    return {};
}

// The mode decides where the address comes from: kUserIdKey builds it from the user number,
// kIpaKey takes the stored client address, and dhcpKey asks for a lease. Another mode fails. Mode
// and service are read once at the start, so a change by another thread cannot mix two setups in
// one call.
bool KivoServerCommunication::setIpAddress() {
    const std::string mode = dbxType();
    const auto selected = selectedNetworkService();

    if (mode == kUserIdKey) {
        const std::int64_t number = userNumber();
        if (number == 9999) {
            log("ERROR User Id was not set before trying to set adapter ip address");
            return false;
        }
        const std::string address = "172.27." + std::to_string(number) + ".25";
        // Stored before the service is checked and before the tool runs, so the field keeps the
        // new address even when the rest fails.
        setClientIpAddress(address);
        if (!selected) {
            return false;
        }
        const std::string mask = clientNetMask();
        // Nothing would change, so the tool, which may ask for an administrator password, is not
        // run.
        if (address == selected->ipAddress() && mask == selected->subnetMask()) {
            return true;
        }
        const auto result = runTool(kNetworkSetup, {"-setmanual", selected->serviceName(), address, mask}, false);
        if (result.succeeded()) {
            log("SUCCESS configured network service");
            return true;
        }
        // Status 7 is the cancelled password prompt. It counts for a process that ended by itself,
        // so signal 7 is not mistaken for it.
        if (result.started && result.exitedNormally && result.exitStatus == 7) {
            log("User Cancelled setting ip address at request for admin password");
            return false;
        }
        log("ERROR set ip address failed via USER ID");
        logTermination(result);
        return false;
    }

    if (mode == kIpaKey) {
        if (!selected) {
            return false;
        }
        const std::string address = clientIpAddress();
        // A typed address is stored unchecked; only a dotted quad reaches the tool, which would
        // read a leading "-" as an option.
        if (!IPAddress::validIpAddress(address)) {
            log("ERROR set ip address failed via Ipaddress");
            return false;
        }
        const std::string mask = clientNetMask();
        // As in the user number case, an address and mask that are already in place need no tool
        // run.
        if (address == selected->ipAddress() && mask == selected->subnetMask()) {
            return true;
        }
        const auto result = runTool(kNetworkSetup, {"-setmanual", selected->serviceName(), address, mask}, false);
        if (result.succeeded()) {
            return true;
        }
        log("ERROR set ip address failed via Ipaddress");
        logTermination(result);
        return false;
    }

    if (mode != dhcpKey || !selected) {
        return false;
    }
    const std::string name = selected->serviceName();
    if (name.empty()) {
        log("ERROR DHCP selected adapter is empty");
        return false;
    }
    std::string clientAddress;
    // A service that is switched to DHCP has to wait for its lease, so it is polled. One that
    // already uses DHCP must have a usable address now.
    if (selected->configuration() != "DHCP") {
        const auto result = runTool(kNetworkSetup, {"-setdhcp", name}, false);
        if (!result.succeeded()) {
            log("ERROR set ip address failed via DHCP");
            logTermination(result);
            return false;
        }
        postConfigurationProgress("Waiting for DHCP to configure");
        // Reads the address up to dhcpPolls times and pauses between reads, but not after the
        // last: five polls mean at most four pauses. A 169.254 address does not end the wait,
        // because isAssignedAddress refuses it.
        for (int poll = 0; poll < dependencies_.settings.dhcpPolls; ++poll) {
            const std::string polled = networkServiceIpAddress(name);
            if (isAssignedAddress(polled)) {
                clientAddress = polled;
                break;
            }
            if (poll + 1 < dependencies_.settings.dhcpPolls && dependencies_.settings.dhcpPollPause.count() > 0) {
                std::this_thread::sleep_for(dependencies_.settings.dhcpPollPause);
            }
        }
        if (clientAddress.empty()) {
            log("ERROR set ip address failed via DHCP did not get a valid ip adddress");
            return false;
        }
    } else {
        clientAddress = networkServiceIpAddress(name);
        if (!isAssignedAddress(clientAddress)) {
            log("ERROR set ip address failed via DHCP IpAddress not valid");
            return false;
        }
    }
    postConfigurationProgress("DHCP successful continuing setup");

    std::string serverAddress;
    const auto server = serverIpAddress();
    const auto serverText = server ? server->ipAddress() : std::nullopt;
    if (serverText && serverText != serverIpAddressDefaultValue->ipAddress()) {
        if (!IPAddress::validIpAddress(*serverText)) {
            log("ERROR set ip address failed via DHCP did not get a valid ip adddress");
            return false;
        }
        serverAddress = *serverText;
    } else {
        serverAddress = IPAddress::ipAddressFirstThreeOctets(clientAddress).value_or("") + "250";
    }
    // Stored as the last step, so dhcpAddress changes when the whole DHCP path has succeeded.
    // createTempHostsFile gets it through newEntryServerAddress.
    const std::lock_guard lock(stateMutex_);
    state_->dhcpAddress = serverAddress;
    return true;
}

bool KivoServerCommunication::createNetworkService(const std::string& serviceName, const std::string& hardwarePort) {
    // The selected service is a precondition and nothing more: the command is built from the two
    // arguments.
    const auto selected = selectedNetworkService();
    if (!selected || selected->serviceName().empty()) {
        log("ERROR createNetworkService no network service selected");
        return false;
    }
    const auto result = runTool(kNetworkSetup, {"-createnetworkservice", serviceName, hardwarePort}, false);
    if (result.succeeded()) {
        return true;
    }
    log("ERROR could not create network service " + serviceName + " on " + hardwarePort);
    logTermination(result);
    return false;
}

bool KivoServerCommunication::renameNetworkService(const std::string& serviceName, const std::string& newServiceName) {
    if (serviceName.empty() || newServiceName.empty()) {
        log("ERROR renameNetworkService service name or new service name is empty");
        return false;
    }
    // Changes the name in the system. The NetworkService records keep the old one until
    // renameFollowUp has run.
    const auto result = runTool(kNetworkSetup, {"-renamenetworkservice", serviceName, newServiceName}, false);
    if (result.succeeded()) {
        return true;
    }
    log("ERROR could not rename network service " + serviceName + " to " + newServiceName);
    logTermination(result);
    return false;
}

// ---------------------------------------------------------------- link speed, MTU and media

bool KivoServerCommunication::setMediaToAutoSelect() {
    log("Set Media To Auto Select()");
    const auto selected = selectedNetworkService();
    if (!selected) {
        return false;
    }
    const auto result = runTool(kNetworkSetup, {"-setMedia", selected->deviceEn(), "autoselect"}, false);
    if (result.succeeded()) {
        return true;
    }
    log("ERROR setMediaToAutoSelect failed unkown exit status");
    logTermination(result);
    return false;
}

std::optional<std::string> KivoServerCommunication::calculateMtuSetting() {
    // Each call starts with a fresh count, so re-asks of an earlier run do not shorten this one.
    int reAsks = 0;
    return calculateMtuSetting(reAsks);
}

// `reAsks` limits the loop and tells the caller afterwards how often the port was asked again.
std::optional<std::string> KivoServerCommunication::calculateMtuSetting(int& reAsks) {
    for (;;) {
        log("calculateMtuSetting()");
        const auto selected = selectedNetworkService();
        if (!selected) {
            return std::nullopt;
        }
        const std::string device = selected->deviceEn();
        log("/usr/sbin/networksetup -getmedia " + device);
        // The exit status is not looked at: whatever text the tool gave is judged, and no text
        // means no answer.
        const std::string text = decoded(runTool(kNetworkSetup, {"-getmedia", device}));
        log("media settings: " + text);
        if (text.empty()) {
            return std::nullopt;
        }
        const std::string lower = Text::lowercased(text);
        // A port without active media is asked again at once, up to mtuReAsks times; a limit of 3
        // means at most four queries. When the limit is used up, the text is judged as it stands,
        // and that gives 1500 unless "10g" occurs elsewhere in it.
        if (Text::contains(lower, "active: none") && reAsks < dependencies_.settings.mtuReAsks) {
            ++reAsks;
            continue;
        }
        // The lower-cased text makes "10Gbase-T" match as well. The whole answer is searched, not
        // just its active line.
        if (Text::contains(lower, "10g")) {
            log("media settings contains 10G... returning 9000");
            return "9000";
        }
        log("media settings does not contain 10G... returning 1500");
        return "1500";
    }
}

CommandOutcome KivoServerCommunication::setMtu(const std::string& mtu) {
    // An empty value is nothing to set and not a failure; setLinkSpeed tells the two apart.
    if (mtu.empty()) {
        return CommandOutcome::noResult;
    }
    log("setMtu(" + mtu + ")");
    const auto selected = selectedNetworkService();
    if (!selected) {
        return CommandOutcome::failure;
    }
    const std::string device = selected->deviceEn();
    log("/usr/sbin/networksetup -setmtu " + device + " " + mtu);
    const auto result = runTool(kNetworkSetup, {"-setmtu", device, mtu}, false);
    if (result.succeeded()) {
        return CommandOutcome::success;
    }
    log("ERROR set mtu failed unkown exit status");
    logTermination(result);
    return CommandOutcome::failure;
}

std::optional<std::string> KivoServerCommunication::listValidMedia() {
    const auto selected = selectedNetworkService();
    if (!selected) {
        return std::nullopt;
    }
    const auto result = runTool(kNetworkSetup, {"-listvalidmedia", selected->deviceEn()});
    // Requires just that the tool started. After a bad exit its text still goes to the caller, and
    // an empty text then yields no media option.
    if (!result.started) {
        return std::nullopt;
    }
    const std::string text = decoded(result);
    std::cout << "VALID MEDIA\n" << text << std::endl;
    return text;
}

std::optional<std::vector<std::string>> KivoServerCommunication::getValidMediaOptionsForSpeed(const std::string& mtu) {
    const auto media = listValidMedia();
    if (!media) {
        return std::nullopt;
    }
    // Leads from the MTU back to the kind of link that calculateMtuSetting saw: 9000 looks for
    // "10G" options, and other values for "1000".
    const std::string base = mtu == "9000" ? "10G" : "1000";
    log("getValidMediaOptionsForSpeed(" + mtu + ")");
    log("- speed base: " + base);
    log("- all media items");
    std::vector<std::string> acceptable;
    for (auto line : TextPieces::split(*media, '\n')) {
        log(">>> " + line);
        // An accepted line loses its punctuation so that it can be split into arguments:
        // "1000baseT <full-duplex>" becomes "1000baseT full-duplex".
        if (Text::contains(line, base) && !Text::contains(line, "half-duplex")) {
            line = Text::removingAll(std::move(line), ">");
            line = Text::removingAll(std::move(line), "<");
            line = Text::removingAll(std::move(line), ",");
            acceptable.push_back(line);
        }
    }
    log("- acceptable media items");
    // Returning here also protects the front() call below, which needs at least one line.
    if (acceptable.empty()) {
        return std::nullopt;
    }
    // Picks the line with the fewest words, that is the one with the fewest extra options. A line
    // must be strictly shorter to replace the choice, so the earlier one stays on a tie.
    std::vector<std::string> choice = TextPieces::split(acceptable.front(), ' ');
    for (const auto& line : acceptable) {
        log(line);
        auto words = TextPieces::split(line, ' ');
        if (words.size() < choice.size()) {
            choice = std::move(words);
        }
    }
    return choice;
}

CommandOutcome KivoServerCommunication::setMediaSpeed(const std::vector<std::string>& media) {
    if (media.empty()) {
        return CommandOutcome::noResult;
    }
    const auto selected = selectedNetworkService();
    if (!selected) {
        return CommandOutcome::failure;
    }
    const std::string device = selected->deviceEn();
    std::vector<std::string> arguments = {"-setMedia", device};
    // Each word becomes an argument of its own after the device, for example "1000baseT" and then
    // "full-duplex".
    arguments.insert(arguments.end(), media.begin(), media.end());
    const auto result = runTool(kNetworkSetup, arguments, false);
    log("setMediaSpeed()");
    std::string command = "/usr/sbin/networksetup -setMedia " + device + " ";
    for (const auto& word : media) {
        command += word + " ";
    }
    log(command);
    if (!result.succeeded()) {
        log("ERROR setMediaSpeed failed unkown exit status");
        logTermination(result);
        return CommandOutcome::failure;
    }
    // Hold the run until the port has settled on its new media.
    std::this_thread::sleep_for(dependencies_.settings.mediaSettleWait);
    return CommandOutcome::success;
}

// ---------------------------------------------------------------- hosts file

std::optional<std::string> KivoServerCommunication::readHostFileContents() {
    log("readHostFileContents()");
    const std::string path = platform::SystemPaths::resolve(hostsFilePath_);
    if (!platform::FileManager::exists(path)) {
        // None for a missing file. Callers stop on it instead of going on with an empty text,
        // because a hosts file rebuilt from nothing would lose the machine's other entries.
        return std::nullopt;
    }
    return platform::FileManager::readUtf8(path);
}

// Finds the address for the new hosts line in a fixed order: a server address that was set, then
// the one stored by the DHCP setup, then one built from the client address. An empty text means
// that there is none.
std::string KivoServerCommunication::newEntryServerAddress() {
    std::string mode;
    std::int64_t number = 0;
    std::int64_t id = 0;
    std::string client;
    std::string dhcp;
    std::shared_ptr<IPAddress> server;
    {
        // One lock for all fields, so the address is not put together from two different setups.
        // The server record is read after the lock is released, so its own mutex is not taken
        // inside this one.
        const std::lock_guard lock(stateMutex_);
        mode = state_->dbxType;
        number = state_->userNumber;
        id = state_->serverId;
        client = state_->clientIpAddress;
        dhcp = state_->dhcpAddress;
        server = state_->serverIpAddress;
    }
    const std::string serverText = server ? server->ipAddress().value_or("") : std::string();
    // A set address that is not valid gives the empty text. It does not fall back to a derived
    // address, which could point to another machine.
    if (serverText != serverIpAddressDefaultValue->ipAddress().value_or("")) {
        return IPAddress::validIpAddress(serverText) ? serverText : std::string();
    }
    if (mode == dhcpKey) {
        return IPAddress::validIpAddress(dhcp) ? dhcp : std::string();
    }
    if (mode != kUserIdKey && mode != kIpaKey) {
        return {};
    }
    const auto parts = TextPieces::split(client, '.');
    // The first three parts are indexed below, so fewer than three cannot be used.
    if (client.empty() || parts.size() < 3) {
        return {};
    }
    if (mode == kUserIdKey) {
        return parts[0] + "." + parts[1] + "." + std::to_string(number) + "." + std::to_string(id);
    }
    return parts[0] + "." + parts[1] + "." + parts[2] + "." + std::to_string(id);
}

bool KivoServerCommunication::createTempHostsFile() {
    log("createTempHostsFile()");
    const auto server = serverIpAddress();
    if (!server || !server->ipAddress()) {
        log("ERROR: no server IPA");
        return false;
    }
    const std::string address = newEntryServerAddress();
    if (address.empty()) {
        log("ERROR creating temp /etc/hosts file app generated serverIpAddress is empty it should not be");
        return false;
    }
    if (!IPAddress::validIpAddress(address)) {
        return false;
    }
    if (!platform::FileManager::exists(platform::SystemPaths::resolve(hostsFilePath_))) {
        log("ERROR /etc/hosts file doesn't exist");
        return false;
    }
    const auto contents = readHostFileContents();
    if (!contents) {
        return false;
    }
    // The machine's own line (Debian's "127.0.1.1 <host name>") stays, even when the host name merely
    // contains an alias; only a host name that is itself an alias leaves the line to the rule.
    const std::string host = ownHostName();
    std::string text;
    for (const auto& line : TextPieces::split(*contents, '\n')) {
        if (line.empty() || (mentionsAnAlias(line) && (host.empty() || !hostsLineNames(line, host)))) {
            continue;
        }
        text += line + "\n";
    }
    // The new line holds the address and the three aliases with a tab before each. The tabs
    // matter, because hostsFileIpAddress splits lines at tabs to find the address.
    text += address;
    for (const auto& alias : kAliases) {
        text += '\t';
        text += alias;
    }
    text += "\n";
    return writeTempHostsFile(text);
}

bool KivoServerCommunication::writeTempHostsFile(const std::string& text) {
    // A value here is the error text; no value means that the file was written.
    if (const auto error = platform::FileManager::writeInPlace(homePath(kTempHosts), text)) {
        log("ERROR creating .tmphosts file " + *error);
        return false;
    }
    log("SUCCESS creating .temphosts file with kivo modifications");
    return true;
}

std::string KivoServerCommunication::ownHostName() const {
    std::string host = dependencies_.hostName ? dependencies_.hostName() : std::string();
    // On a machine that is itself called "fennestra", its name would protect the very line that
    // has to be replaced. The empty text tells callers that no line is to be kept for its host
    // name.
    if (std::find(kAliases.begin(), kAliases.end(), host) != kAliases.end()) {
        host.clear();
    }
    return host;
}

std::vector<std::string> KivoServerCommunication::serverAddresses(const std::vector<std::string>& ips) {
    std::vector<std::string> usable;
    for (const auto& ip : ips) {
        // Other texts, IPv6 addresses among them, are left out without a log line. The rest keep
        // their order.
        if (!IPAddress::validIpAddress(ip)) {
            continue;
        }
        // A LAN host announcing one of these would have this machine's own lines taken for its own.
        if (const auto kind = IPAddress::reservedKind(ip)) {
            log("Ignoring " + *kind + " address " + ip + ", not a server address");
            continue;
        }
        usable.push_back(ip);
    }
    return usable;
}

bool KivoServerCommunication::removeServiceWithIPsFromHostsFile(const std::vector<std::string>& ips) {
    // The same mutex as for the configuration runs, because both write and install the temporary
    // hosts file.
    const std::lock_guard run(runMutex_);
    const auto addresses = serverAddresses(ips);
    if (addresses.empty()) {
        return false;
    }
    const auto contents = readHostFileContents();
    if (!contents) {
        return false;
    }
    // Only the engine's own entries go; the machine's own line stays whatever it names.
    const std::string host = ownHostName();
    bool found = false;
    std::vector<std::string> kept;
    for (const auto& line : TextPieces::split(*contents, '\n')) {
        const std::string field = hostsAddressField(line);
        if (std::find(addresses.begin(), addresses.end(), field) != addresses.end() && namesAnAlias(line) &&
            (host.empty() || !hostsLineNames(line, host))) {
            found = true;
        } else {
            kept.push_back(line);
        }
    }
    // With nothing to remove, no file is written and no script runs. The caller gets the same
    // false as for a failure.
    if (!found) {
        return false;
    }
    // The kept lines joined as they stood, so the file gains no empty line.
    std::string text;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        text += (i == 0 ? "" : "\n") + kept[i];
    }
    if (!writeTempHostsFile(text)) {
        return false;
    }
    const std::string script = installLineForTempFile(kTempHosts, hostsFilePath_);
    // An empty script means that there is no temporary file to install. True requires that the
    // script ran without an error.
    return !script.empty() && runInstallScript(script);
}

std::string KivoServerCommunication::isServiceWithIPsConfigured(const std::vector<std::string>& ips) {
    const auto contents = readHostFileContents();
    if (!contents) {
        return {};
    }
    const auto addresses = serverAddresses(ips);
    for (const auto& line : TextPieces::split(*contents, '\n')) {
        if (!namesAnAlias(line)) {
            continue;
        }
        const std::string field = hostsAddressField(line);
        for (const auto& address : addresses) {
            // The first alias line in the file with a matching address decides, not the order of
            // `ips`. No match gives the empty text.
            if (field == address) {
                return address;
            }
        }
    }
    return {};
}

std::shared_ptr<IPAddress> KivoServerCommunication::hostsFileIpAddress(const std::string& hostName) {
    const auto contents = readHostFileContents();
    if (!contents) {
        return nullptr;
    }
    for (const auto& line : TextPieces::split(*contents, '\n')) {
        if (!Text::contains(line, hostName)) {
            continue;
        }
        // Splits at tabs, as createTempHostsFile writes its line; an address set apart by spaces
        // stays joined to the names and is not recognised. A matching line without an address does
        // not end the search.
        for (const auto& piece : TextPieces::split(line, '\t')) {
            if (auto address = IPAddress::make(piece)) {
                return address;
            }
        }
    }
    return nullptr;
}

// Looks at the hosts file alone: true means that an address stands on a line with this name, not
// that the server answers.
bool KivoServerCommunication::verifyServerInitialization() { return hostsFileIpAddress("vessamont") != nullptr; }

bool KivoServerCommunication::createDefaultHostsFile() {
    log("createDefaultHostsFile()");
    // Made on the first call and not destroyed, so the text stays readable for a thread that still
    // runs while the process exits.
    static const auto& stock = *new const std::string("##\n"
                                     "# Host Database\n"
                                     "#\n"
                                     "# localhost is used to configure the loopback interface\n"
                                     "# when the system is booting.  Do not change this entry.\n"
                                     "##\n"
                                     "127.0.0.1       localhost\n"
                                     "255.255.255.255 broadcasthost\n"
                                     "::1             localhost\n");
    // Writes a copy to the home directory and goes no further; the system's hosts file is not
    // changed here.
    if (const auto error = platform::FileManager::writeInPlace(homePath(".defaulthosts"), stock)) {
        log("ERROR creating .defaultHosts file " + *error);
        return false;
    }
    log("SUCCESS creating .defaultHosts file with kivo modifications");
    return true;
}

// ---------------------------------------------------------------- temporary files

void KivoServerCommunication::removeTempFiles() {
    struct TempFile {
        const char* name;
        const char* removed;
        const char* failed;
    };
    // The list of what the clean-up covers: a further temporary file needs an entry here, or it
    // stays in the home directory after a run.
    static const TempFile files[] = {
        {kTempHosts, "SUCCESS removed temp file: .tmphosts", "ERROR something went wrong removeing temp hosts "},
        {kTempMyricom, "SUCCESS removed temp file: .tempmyricomsettings",
         "ERRROR something went wrong removeing temp myricomsettings file "},
        {kTempNfs, "SUCCESS removed temp file: .tempnfs.conf", "ERROR something went wrong removeing temp nfs conf "},
    };
    for (const auto& file : files) {
        // An outcome with neither a removal nor an error is passed over in silence, so the method
        // can be called again after runInstallScript has already cleaned up.
        const auto outcome = platform::FileManager::removeItem(homePath(file.name));
        if (outcome.removed) {
            log(file.removed);
        } else if (outcome.error) {
            log(std::string(file.failed) + *outcome.error);
        }
    }
}

// ---------------------------------------------------------------- NFS read-ahead

std::optional<std::string> KivoServerCommunication::hardwareModel() {
    return dependencies_.hardwareModel ? dependencies_.hardwareModel() : std::nullopt;
}

double KivoServerCommunication::modelPerformanceFactor() {
    const auto model = hardwareModel();
    if (!model) {
        return 1.0;
    }
    // The tests run from top to bottom and the first hit decides. "MacBookPro16,1" becomes
    // "macbookpro16,1", which does not contain "macpro", so it reaches "book" and gets 1.25.
    const std::string lower = Text::lowercased(*model);
    if (Text::contains(lower, "macpro")) {
        return 2.5;
    }
    if (Text::contains(lower, "imac")) {
        return 1.5;
    }
    if (Text::contains(lower, "book")) {
        return 1.25;
    }
    if (Text::contains(lower, "mini")) {
        return 0.75;
    }
    return 1.0;
}

std::int64_t KivoServerCommunication::threadCount() {
    const auto result = runTool(kSysctl, {"machdep.cpu.thread_count"});
    if (!result.succeeded() || !Text::isValidUtf8(result.output)) {
        return 0;
    }
    std::string text = result.output;
    // Leaves the bare number: "machdep.cpu.thread_count: 16" followed by a line break becomes
    // "16", and the method then returns 15.
    text = Text::removingAll(std::move(text), "machdep.cpu.thread_count: ");
    text = Text::removingAll(std::move(text), "\n");
    const auto count = Text::signedInteger<std::int64_t>(text);
    // The lowest count has nothing below it: read as no count, not as an overflow.
    if (!count || *count == std::numeric_limits<std::int64_t>::min()) {
        return 0;
    }
    // One less than the tool reports. A single thread therefore gives 0, the same value as a
    // failed query.
    return *count - 1;
}

// Each limit belongs to the step below it: 19 gives "32" and 20 gives "64". Negative ratings fall
// into the lowest step.
std::string KivoServerCommunication::readAheadForRating(std::int64_t rating) {
    if (rating <= 12) {
        return "16";
    }
    if (rating <= 19) {
        return "32";
    }
    if (rating <= 23) {
        return "64";
    }
    if (rating <= 29) {
        return "96";
    }
    return "128";
}

std::string KivoServerCommunication::calculateNFSReadAhead() {
    log("calculateNFSReadAhead() start");
    log("calculateNFSReadAhead() is not arm64");
    // Whole decimal gigabytes: 17179869184 bytes count as 17.
    const std::int64_t memory = physicalMemory_ / 1'000'000'000;
    // Hertz to gigahertz. Without a clock function, or with an unknown clock, this is 0; the
    // product below is then 0 too, and the memory part alone makes the rating.
    const double clock = static_cast<double>(dependencies_.cpuFrequency ? dependencies_.cpuFrequency() : 0) * 1e-9;
    const std::int64_t threads = threadCount();
    // Avoids a division by zero for a processor count of 0. Because threadCount is already reduced
    // by one, 15 threads on 16 processors give 0, which the rating handles below.
    const std::int64_t threadsPerCore = processorCount_ == 0 ? 0 : threads / processorCount_;
    const double factor = modelPerformanceFactor();
    // The fraction is lost on purpose of the cast: 2.5 counts as 2, 1.5 and 1.25 as 1, and 0.75 as
    // 0, which removes the product from the rating.
    const auto integerFactor = static_cast<std::int64_t>(std::trunc(factor));
    const auto integerClock = static_cast<std::int64_t>(std::trunc(clock));
    // Integer arithmetic from left to right: 15 threads at 2.6 GHz with factor 1.25 give 7 * 2 * 1
    // = 14.
    const std::int64_t product = (threads / 2) * integerClock * integerFactor;
    // Zero threads per core would divide by zero, so the whole memory figure is used then. With
    // the product of 14, 17 gigabytes and one thread per core the rating is 31, which gives "128".
    const std::int64_t rating = product + (threadsPerCore == 0 ? memory : memory / threadsPerCore);
    log("calculateNFSReadAhead() pcrating: " + std::to_string(rating));
    return readAheadForRating(rating);
}

std::string KivoServerCommunication::systemSpecsFormatted() {
    // The memory appears in bytes, and the thread count is the reduced one, so 16 threads are
    // shown as 15. Each call runs the sysctl tool again.
    return "Model is: " + hardwareModel().value_or("unknown") + " and model value is " +
           formatFactor(modelPerformanceFactor()) + "\nSystem Specs are:\nProcessor Count " +
           std::to_string(processorCount_) + "\nMemory: " + std::to_string(physicalMemory_) +
           "\nProcessor Speed \nThread Count is minus 1 from total : " + std::to_string(threadCount());
}

// ---------------------------------------------------------------- tuning files

bool KivoServerCommunication::leavesNfsSettingsAlone() {
    if (!dependencies_.settings.systemOwnsNfsSettings) {
        return false;
    }
    // exchange returns the former value, so the first call logs the line and later ones stay
    // quiet, although a single run asks several times.
    if (!nfsLeftAloneLogged_.exchange(true)) {
        log("nfs.conf and myri_settings.conf left alone: this system's NFS client keeps its own settings");
    }
    return true;
}

void KivoServerCommunication::createNfsConfFile() {
    if (leavesNfsSettingsAlone()) {
        return;
    }
    // The thread limit is one below the processor count, 7 for 8 processors. The read-ahead is the
    // current value of nfsReadAhead, which initialize calculated unless a setter has replaced it
    // since.
    const std::string text = "# nfs.conf: The NFS Configuration File\n"
                             "# Orrenfell Optimized\n"
                             "nfs.client.access_cache_timeout=30\n"
                             "nfs.client.nfsiod_thread_max=" +
                             std::to_string(processorCount_ - 1) +
                             "\n"
                             "nfs.client.access_for_getattr=1\n"
                             "nfs.client.allow_async=1\n"
                             "nfs.client.mount.options=retrycnt=10,rwsize=65536,dsize=16384,readahead=" +
                             nfsReadAhead() +
                             ",rw,async\n"
                             "nfs.client.nextdowndelay=15\n"
                             "nfs.client.statfs_rate_limit=5\n"
                             "# End Orrenfell Optimized\n";
    if (const auto error = platform::FileManager::writeInPlace(homePath(kTempNfs), text)) {
        log("ERROR something went wrong creating NFS temp file " + *error);
        return;
    }
    log("SUCCESS created NFS temp file");
}

void KivoServerCommunication::createMyricomSettingsFile() {
    // The file is written where the system already has such settings, so a run replaces them but
    // does not introduce them.
    if (!platform::FileManager::exists(platform::SystemPaths::resolve(kMyricomSettingsPath))) {
        return;
    }
    if (leavesNfsSettingsAlone()) {
        return;
    }
    const std::string text = "net.myri10ge.en*.lro_cnt=8\n"
                             "net.myri10ge.en*.intr_coal_delay=5\n";
    if (const auto error = platform::FileManager::writeInPlace(homePath(kTempMyricom), text)) {
        log("ERROR something went wrong creating myricomsettings file " + *error);
        return;
    }
    log("SUCCESS creating myricomsettings file");
}

// ---------------------------------------------------------------- nsmb.conf

namespace {

// The [smbshare] section names the server for the SMB client; anything but an address (a line
// break would add settings of its own) or the empty text is left out.
bool usableSectionAddress(const std::string& address) {
    // The two callers treat the empty text differently: createOrUpdateNsmbConfFile writes a
    // section with an empty address, while updateNsmbFile leaves the section out.
    return address.empty() || IPAddress::validIpAddress(address);
}

} // namespace

bool KivoServerCommunication::createOrUpdateNsmbConfFile(const nlohmann::json& options) {
    // updateNsmbFile takes the same lock, so one rewrite of nsmb.conf cannot run into the other.
    const std::lock_guard lock(SMBPerformanceController::fileMutex());
    const std::string path = platform::SystemPaths::expandTilde(SMBPerformanceController::kNsmbConfPath);
    // The text is built anew from the options, so lines that are in the file now are not carried
    // over. updateNsmbFile is the method that keeps them.
    std::string text = "[default]\nsigning_required=no\nprotocol_vers_map=6\n";
    if (options.is_object()) {
        const auto enhancer = options.find("isSmbPerformanceEnhancerOn");
        // The type is checked before the value is read, because get<bool> throws on a value of
        // another type.
        if (enhancer != options.end() && enhancer->is_boolean() && enhancer->get<bool>()) {
            text += std::string(SMBPerformanceController::kPerformanceLine) + "\n";
        }
        const auto server = options.find("serverIpAddress");
        if (server != options.end()) {
            // dump turns other types into text instead of throwing: null becomes "null", which
            // usableSectionAddress then refuses.
            const std::string address = server->is_string() ? server->get<std::string>() : server->dump();
            if (usableSectionAddress(address)) {
                text += "\n[smbshare]\naddr=" + address + "\n";
            } else {
                log("ERROR nsmb.conf [smbshare] section left out, server address is not valid: " + server->dump());
            }
        }
    }
    // An existing file is rewritten in place; a missing one is left to createFile.
    if (platform::FileManager::exists(path)) {
        if (const auto error = platform::FileManager::writeInPlace(path, text)) {
            log("ERROR updating nsmb.conf file " + *error);
            return false;
        }
        log("SUCCESS updating nsmb.conf file with kivo modifications");
        return true;
    }
    return SMBPerformanceController::createFile(path, text);
}

void KivoServerCommunication::updateNsmbFile(const std::string& ipAddress) {
    const std::lock_guard lock(SMBPerformanceController::fileMutex());
    log("update nsmb file: " + ipAddress);
    const std::string path = platform::SystemPaths::expandTilde(SMBPerformanceController::kNsmbConfPath);
    // Does not create the file: without an nsmb.conf there is nothing to update.
    if (!platform::FileManager::exists(path)) {
        return;
    }
    const auto contents = platform::FileManager::readUtf8(path);
    if (!contents) {
        return;
    }
    std::string text;
    for (const auto& line : TextPieces::split(*contents, '\n')) {
        // Everything from this line on is dropped, later sections included. That fits the layout
        // written here, in which this section stands last.
        if (line == "[smbshare]") {
            break;
        }
        // Empty lines are dropped and the one before the section is written anew, so repeated
        // updates do not pile them up.
        if (!line.empty()) {
            text += line + "\n";
        }
    }
    // An empty address removes the section, since the old one has already been cut off.
    if (!ipAddress.empty()) {
        if (usableSectionAddress(ipAddress)) {
            text += "\n[smbshare]\naddr=" + ipAddress + "\n";
        } else {
            log("ERROR nsmb.conf [smbshare] section left out, server address is not valid");
        }
    }
    if (const auto error = platform::FileManager::writeInPlace(path, text)) {
        log("ERROR updating nsmb.conf file " + *error);
        return;
    }
    log("SUCCESS updating nsmb.conf file with kivo modifications");
}

// ---------------------------------------------------------------- lookups

std::string KivoServerCommunication::labelScan(const std::string& text, const std::string& label) {
    // Works on code points and not on bytes, so that a blank outside ASCII, such as U+00A0, is
    // seen as one character.
    const std::u32string chars = Text::codePoints(text);
    const std::u32string needle = Text::codePoints(label);
    std::u32string value;
    std::size_t pos = 0;
    const auto skipBlanks = [&] {
        while (pos < chars.size() && isBlank(chars[pos])) {
            ++pos;
        }
    };
    const auto restHasContent = [&] {
        return std::any_of(chars.begin() + static_cast<std::ptrdiff_t>(pos), chars.end(),
                           [](char32_t c) { return !isBlank(c); });
    };
    // Each round finds the next label, passes the word it stands in and takes the rest of the line
    // as the value. For the label "Server:" the line "Server: NAS01" gives "NAS01". A later label
    // with a value replaces the earlier value, so the last one wins.
    while (restHasContent()) {
        const std::size_t before = pos;
        skipBlanks();
        // find would report an empty label at every position, so it counts as not found. Not found
        // moves to the end of the text, which ends the scan and keeps the value so far.
        const auto found = needle.empty() ? std::u32string::npos : chars.find(needle, pos);
        pos = found == std::u32string::npos ? chars.size() : found;
        skipBlanks();
        while (pos < chars.size() && !isSpace(chars[pos])) {
            ++pos;
        }
        skipBlanks();
        const std::size_t start = pos;
        while (pos < chars.size() && !isLineBreak(chars[pos])) {
            ++pos;
        }
        // A label with nothing after it does not erase a value found earlier.
        if (pos > start) {
            value = chars.substr(start, pos - start);
        }
        // Ends the loop if a round has not moved forward, since the next one would do the same
        // again.
        if (pos == before) {
            break;
        }
    }
    return Text::utf8(value);
}

std::optional<std::string> KivoServerCommunication::lookUpServerSmbName() {
    // Works in two steps: the system's host lookup gives the address behind the alias, and the SMB
    // status of that address gives the server's own name.
    const auto address = ipAddressForHost("vessamont");
    if (!address) {
        return std::nullopt;
    }
    return smbStatusServerName(address);
}

std::shared_ptr<IPAddress> KivoServerCommunication::ipAddressForHost(const std::string& hostname) {
    if (hostname.empty()) {
        log("ERROR dsCacheUtil host name is empty");
        return nullptr;
    }
    // The query names no host, so the tool's whole host listing is searched for `hostname` by
    // labelScan.
    const auto result = runTool(kDsCacheUtil, {"-q", "host"});
    if (!result.succeeded()) {
        log("ERROR dccacheutil termination reason:");
        logTermination(result);
        return nullptr;
    }
    const std::string text = decoded(result);
    if (text.empty()) {
        log("ERROR dccacheutil process returned no text");
        logTermination(result);
        return nullptr;
    }
    // make refuses whatever is not a dotted quad, including the empty text that labelScan gives
    // when the name is not listed.
    auto address = IPAddress::make(labelScan(text, hostname));
    if (!address) {
        log("ERROR dccacheutil ipaddress is invalid");
    }
    return address;
}

std::optional<std::string> KivoServerCommunication::smbStatusServerName(const std::shared_ptr<IPAddress>& address) {
    const auto text = address ? address->ipAddress() : std::nullopt;
    if (!text || text->empty()) {
        log("ERROR input IPAddress is nil");
        return std::nullopt;
    }
    const auto result = runTool(kSmbUtil, {"status", *text});
    if (!result.succeeded()) {
        return std::nullopt;
    }
    const std::string output = decoded(result);
    if (output.empty()) {
        log("ERROR SMB UTIL server name no data found from process");
        logTermination(result);
        return std::nullopt;
    }
    // Output without this label gives an empty name, not none, so callers have to tell the two
    // apart.
    return labelScan(output, "Server:");
}

std::optional<std::string> KivoServerCommunication::smbStatsharesServerName() {
    const auto result = runTool(kSmbUtil, {"statshares", "-a"});
    if (result.succeeded()) {
        const std::string output = decoded(result);
        if (!output.empty()) {
            for (const auto& line : TextPieces::split(output, '\n')) {
                // The first line with the label decides. Each line before it adds an error line to
                // the log, even when the name is found later.
                if (Text::contains(line, "SERVER_NAME")) {
                    const std::string value = labelScan(line, "SERVER_NAME");
                    log(value);
                    return value;
                }
                log("ERROR SMB UTIL SERVER NAME cannot find line with SERVER NAME in it");
            }
        }
        log("ERROR SMB UTIL server name no data found from process");
        logTermination(result);
    }
    // Reached after a failed tool and also after output without the label, so the termination may
    // be logged twice.
    log("ERROR cannot get the SMB UTIL server name");
    logTermination(result);
    return std::nullopt;
}

std::vector<std::string> KivoServerCommunication::formatShareClientCommandlineReturn(const std::string& text) {
    if (text.empty()) {
        log("ERROR: formatShareClientCommandlineReturn() empty string no return value, returning empty array");
        return {};
    }
    std::string rest = text;
    // Takes a printed list apart: "['a', 'b']" loses its brackets and line breaks, is split into
    // "'a" and "'b'", and gives a and b once the quotes are gone.
    rest = Text::removingAll(std::move(rest), "[");
    rest = Text::removingAll(std::move(rest), "]");
    rest = Text::removingAll(std::move(rest), "\n");
    std::vector<std::string> names;
    // The closing quote belongs to the separator, so a comma inside a name, as in 'a, b', does not
    // split it.
    const std::string separator = "', ";
    std::string::size_type start = 0;
    for (;;) {
        const auto end = rest.find(separator, start);
        std::string piece = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        piece = Text::removingAll(std::move(piece), "'");
        // The piece after the last separator is added as well, so "[]" gives one empty name and
        // not an empty list.
        names.push_back(piece);
        if (end == std::string::npos) {
            break;
        }
        start = end + separator.size();
    }
    return names;
}

std::vector<std::string> KivoServerCommunication::mountedVolumeUrls() {
    std::vector<std::string> names;
    if (!dependencies_.mountedVolumePaths) {
        return names;
    }
    const std::string root = platform::SystemPaths::systemRoot();
    for (std::string path : dependencies_.mountedVolumePaths()) {
        // With a system root of "/target", the path "/target/Volumes/Data" becomes
        // "/Volumes/Data". The slash in the comparison keeps out neighbours such as "/target2".
        if (root != "/") {
            // Only volumes inside the system root are this system's volumes.
            if (path.rfind(root + "/", 0) != 0) {
                continue;
            }
            path = path.substr(root.size());
        }
        if (path.empty() || path.front() != '/') {
            continue;
        }
        // The root is the first component, so "/Volumes/Data" becomes "/", "Volumes", "Data" and
        // the volume's name is at index 2. A deeper path still gives the name of its volume.
        std::vector<std::string> components = {"/"};
        for (const auto& piece : TextPieces::split(path, '/')) {
            if (!piece.empty()) {
                components.push_back(piece);
            }
        }
        if (components.size() >= 3 && components[1] == "Volumes") {
            names.push_back(components[2]);
        }
    }
    return names;
}

// ---------------------------------------------------------------- diagnostics

std::vector<std::string> KivoServerCommunication::localInterfaceAddresses() {
    std::vector<std::string> addresses;
    // A missing function and a failed listing both lead to an empty list.
    const auto entries = dependencies_.interfaceAddresses ? dependencies_.interfaceAddresses() : std::nullopt;
    if (!entries) {
        return addresses;
    }
    constexpr unsigned int mask = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;
    constexpr unsigned int wanted = IFF_UP | IFF_RUNNING;
    for (const auto& entry : *entries) {
        // One comparison tests three flags: up and running must be set and loopback must not be.
        if (!entry.hasAddress || (entry.flags & mask) != wanted) {
            continue;
        }
        if (entry.family != AF_INET && entry.family != AF_INET6) {
            continue;
        }
        // An interface whose address has no numeric text is passed over.
        if (entry.numericHost) {
            addresses.push_back(*entry.numericHost);
        }
    }
    return addresses;
}

void KivoServerCommunication::debugPrintDataModelWithoutVolumes() {
    // Each value is read through its own accessor, so a change made meanwhile can show in some
    // lines and not in others. The text goes to standard output and not to the log file.
    const auto selected = selectedNetworkService();
    std::string text = "\nServer ID " + std::to_string(serverId()) + "\n";
    text += "Netmask " + clientNetMask() + "\n";
    text += "User Id " + std::to_string(userNumber()) + "\n";
    text += "Client IpA " + clientIpAddress() + "\n";
    text += "Selected Interface " + (selected ? selected->serviceName() : std::string("(none)")) + "\n";
    text += "\n";
    std::cout << text << std::endl;
}

} // namespace kivo
