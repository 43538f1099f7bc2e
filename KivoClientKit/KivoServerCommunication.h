#pragma once
// The configuration engine: the connection state of the link to the storage server and every
// operation that configures this machine for it (addresses, MTU and media, hosts file, NFS, SMB
// and Myricom settings, reachability).
//
// Threads: one mutex guards the state below; the records it shares by reference (the selected
// service, the service list's entries, the server address) guard their own fields. No lock is held
// while a tool or script runs. One run lock keeps configuration runs and the hosts-file removal
// apart, since they share ~/.tmphosts and /etc/hosts.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoClientKit/IPAddress.h"
#include "KivoClientKit/Logger.h"
#include "KivoClientKit/NetworkService.h"
#include "KivoClientKit/ScriptOutcome.h"
#include "KivoClientKit/Volume.h"
#include "Platform/network/InterfaceAddresses.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Platform/runtime/Process.h"
#include "Platform/system/AppleScript.h"

namespace kivo {

inline constexpr const char kServerFoundNotification[] = "kServerFoundNotification";
inline constexpr const char kServerFoundUserInfoStatus[] = "status";
inline constexpr const char kNotificationConfigurationProgress[] = "kNotificationConfigurationProgress";
inline constexpr const char kUserInfoConfigurationProgress[] = "kUserInfoConfigurationProgress";

// Outcome of a command that may also have nothing to do (an empty argument).
enum class CommandOutcome { success, failure, noResult };

class KivoServerCommunication {
public:
    struct Settings {
        std::chrono::milliseconds mediaSettleWait{9000}; // after media have been set
        std::chrono::milliseconds dhcpPollPause{100};    // between two address polls under DHCP
        int dhcpPolls = 750; // address polls under DHCP before giving up
        int mtuReAsks = 500; // media re-asks of a port without link before judging its speed
        // Where this system's own NFS client owns /etc/nfs.conf (a machine with the real root), the
        // engine leaves nfs.conf and the Myricom settings alone.
        bool systemOwnsNfsSettings = false;
    };

    // What the engine needs from its surroundings; system() gives the process's own.
    struct Dependencies {
        std::shared_ptr<Logger> logger;
        std::shared_ptr<platform::NotificationCenter> notificationCenter;
        std::int64_t processorCount = 0;
        std::int64_t physicalMemory = 0;
        std::function<std::optional<std::string>()> hardwareModel;
        std::function<std::int64_t()> cpuFrequency; // hertz; 0 where unknown
        std::function<std::optional<std::vector<platform::InterfaceAddress>>()> interfaceAddresses;
        std::function<std::vector<std::string>()> mountedVolumePaths; // as the platform lists them
        std::function<std::string()> hostName; // the machine's own name (its hosts line is kept)
        std::string shareclientcmdpath;
        // Runs an AppleScript text (the platform's AppleScript by default).
        std::function<ScriptOutcome(const std::string& script)> runAppleScript;
        Settings settings;

        static Dependencies system();
    };

    // The process's one engine, made on first use from any thread and kept until the process ends.
    static KivoServerCommunication& shared();
    // The process's engine once its first use has finished making it, else null. Never makes it:
    // making it runs a tool, which the main thread leaves to the launch's background queue.
    static KivoServerCommunication* sharedIfMade();
    // A fresh engine over the given dependencies (tests build their own).
    static std::shared_ptr<KivoServerCommunication> make(Dependencies dependencies);

    virtual ~KivoServerCommunication();
    KivoServerCommunication(const KivoServerCommunication&) = delete;
    KivoServerCommunication& operator=(const KivoServerCommunication&) = delete;

    // ---- connection state (plain reads and writes) ----
    bool serverFound() const;
    void setServerFound(bool value);
    std::optional<std::vector<std::shared_ptr<Volume>>> allShares() const;
    void setAllShares(std::optional<std::vector<std::shared_ptr<Volume>>> value);
    std::string dbxType() const;
    void setDbxType(std::string value);
    std::int64_t userNumber() const;
    void setUserNumber(std::int64_t value);
    std::string clientIpAddress() const;
    void setClientIpAddress(std::string value);
    std::shared_ptr<NetworkService> selectedNetworkService() const;
    void setSelectedNetworkService(std::shared_ptr<NetworkService> value);
    std::string clientNetMask() const;
    void setClientNetMask(std::string value);
    std::shared_ptr<IPAddress> serverIpAddress() const;
    void setServerIpAddress(std::shared_ptr<IPAddress> value);
    std::int64_t serverId() const;
    void setServerId(std::int64_t value);
    std::vector<std::shared_ptr<NetworkService>> availableNetworkServices() const;
    void setAvailableNetworkServices(std::vector<std::shared_ptr<NetworkService>> value);
    std::string nfsReadAhead() const;
    void setNfsReadAhead(std::string value);
    // The server address found under DHCP (written by setIpAddress only).
    std::string dhcpAddress() const;

    // ---- constants ----
    const std::shared_ptr<IPAddress> serverIpAddressDefaultValue;
    const std::string kUserIdKey = "userId";
    const std::string kIpaKey = "ipa";
    const std::string dhcpKey = "dhcp";
    const std::string kKivoBonjourName = "_kivo._tcp.local.";
    const std::string kDefaultsServerId = "serverid";
    const std::string kDefaultsNetMaskOverride = "netmaskoverride";
    const std::string kDefaultsServerIpAddress = "kDefaultsServerIpAddress";

    // ---- operations ----
    virtual std::string systemSpecsFormatted();
    virtual bool pingSever();
    virtual bool bonjourInterface();
    virtual bool createOrUpdateNsmbConfFile(const nlohmann::json& options);
    virtual void updateNsmbFile(const std::string& ipAddress);
    // Both return whether this run reached the server (and leave it in serverFound).
    virtual bool configureClient();
    virtual bool configureRemoteClient();
    virtual std::vector<std::shared_ptr<NetworkService>>
    moveNetworkServiceToFront(const std::string& serviceName, std::vector<std::shared_ptr<NetworkService>> services);
    virtual bool verifyServerInitialization();
    virtual std::int64_t threadCount();
    virtual std::optional<std::string> lookUpServerSmbName();
    virtual void didRecieveServerFoundNotification(const platform::Notification& notification);
    virtual CommandOutcome setMtu(const std::string& mtu);
    virtual bool setMediaToAutoSelect();
    virtual std::optional<std::string> listValidMedia();
    virtual std::optional<std::vector<std::string>> getValidMediaOptionsForSpeed(const std::string& mtu);
    virtual CommandOutcome setMediaSpeed(const std::vector<std::string>& media);
    virtual std::optional<std::string> calculateMtuSetting();
    virtual std::vector<std::string> formatShareClientCommandlineReturn(const std::string& text);
    virtual std::optional<std::vector<std::shared_ptr<NetworkService>>> networkServices();
    virtual std::vector<std::string> mountedVolumeUrls();
    virtual std::string networkServiceIpAddress(const std::string& networkServiceName);
    virtual bool setIpAddress();
    virtual bool createNetworkService(const std::string& serviceName, const std::string& hardwarePort);
    virtual void postConfigurationProgress(const std::string& message);
    virtual bool renameNetworkService(const std::string& serviceName, const std::string& newServiceName);
    virtual std::optional<std::string> readHostFileContents();
    virtual bool confirmServiceIsConnectedWithIP(const std::string& ip);
    virtual std::string isServiceWithIPsConfigured(const std::vector<std::string>& ips);
    virtual bool removeServiceWithIPsFromHostsFile(const std::vector<std::string>& ips);
    virtual std::shared_ptr<IPAddress> hostsFileIpAddress(const std::string& hostName);
    virtual bool createTempHostsFile();
    virtual bool createDefaultHostsFile();
    virtual void createMyricomSettingsFile();
    virtual void createNfsConfFile();
    virtual void removeTempFiles();
    virtual std::optional<std::string> hardwareModel();
    virtual std::optional<std::string> smbStatsharesServerName();
    virtual std::shared_ptr<IPAddress> ipAddressForHost(const std::string& hostname);
    virtual std::optional<std::string> smbStatusServerName(const std::shared_ptr<IPAddress>& address);
    virtual double modelPerformanceFactor();
    virtual std::string calculateNFSReadAhead();
    virtual void debugPrintDataModelWithoutVolumes();
    virtual std::vector<std::string> localInterfaceAddresses();

    // Waits until the background work this engine queued (rename follow-ups, progress posts) has
    // run. False on timeout.
    bool waitForBackgroundWork(std::chrono::milliseconds timeout);

    // The value that follows a label in a tool's text (used by the lookups).
    static std::string labelScan(const std::string& text, const std::string& label);
    // The rating of the hardware figures into a read-ahead text ("16" ... "128").
    static std::string readAheadForRating(std::int64_t rating);

protected:
    explicit KivoServerCommunication(Dependencies dependencies);

private:
    struct State;

    // One field of the state, read or replaced under the state lock.
    template <typename T>
    T stateField(T State::*field) const;
    template <typename T>
    void setStateField(T State::*field, T value);

    void initialize();
    void log(const std::string& line);
    platform::ProcessResult runTool(const std::string& systemPath, const std::vector<std::string>& arguments,
                                    bool captureOutput = true);
    std::string homePath(const std::string& name) const;
    bool configureRun(bool direct);
    void setLinkSpeed();
    void renameFollowUp();
    std::optional<std::string> calculateMtuSetting(int& reAsks);
    std::string newEntryServerAddress();
    bool runInstallScript(const std::string& script);
    ScriptOutcome runAppleScript(const std::string& script);
    void logTermination(const platform::ProcessResult& result);
    bool leavesNfsSettingsAlone();
    // The script line installing a temporary file from the home folder over a system file; empty
    // when the temporary file is not there.
    std::string installLineForTempFile(const std::string& name, const std::string& systemTarget) const;
    bool writeTempHostsFile(const std::string& text);
    // The valid addresses of `ips` that can be a server's; the others are logged and left out.
    std::vector<std::string> serverAddresses(const std::vector<std::string>& ips);
    // The machine's own name, or empty when that name is itself one of the aliases.
    std::string ownHostName() const;

    Dependencies dependencies_;
    std::unique_ptr<State> state_;
    mutable std::mutex stateMutex_;
    std::mutex runMutex_;
    std::atomic<bool> nfsLeftAloneLogged_{false};
    platform::DispatchGroup backgroundWork_;
    platform::Observation serverFoundObservation_;

    const std::int64_t processorCount_;
    const std::int64_t physicalMemory_;
    const std::string constBonjourSettingsCommandlineArgument_ = "-f";
    const std::string constNfsSharesCommandlineArgument_ = "--list-nfs";
    const std::string hostsFilePath_ = "/etc/hosts";
    const std::string shareclientcmdpath_;
};

} // namespace kivo
