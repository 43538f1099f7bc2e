#pragma once
// The native side of the front end's server requests: the server list (a burst of discovery
// starts, then one list per completed discovery or removal), the connection record kept per
// server, and the set-up requests (connect, remote connect, disconnect, manual set-up). Main
// thread, except where an operation says otherwise. A request while a discovery runs joins it.
// A list's connection checks (hosts file, ping, ZeroTier listing) run on worker threads, one per
// server; the list itself is written and sent from the main queue, never after a newer one.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "KivoClientKit/KivoServerCommunication.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/TimerScheduler.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/discovery/BonjoourDiscovery.h"
#include "Vessamont_Connect/discovery/ManualServerSettings.h"
#include "Vessamont_Connect/discovery/ResolvedService.h"
#include "Vessamont_Connect/discovery/SetupRequestCheck.h"
#include "Vessamont_Connect/shell/FrontEndSender.h"
#include "Vessamont_Connect/shell/OutsideClickHold.h"

namespace vessamont {

class Alert;
class MessageRouter;

class Setup {
public:
    struct Environment {
        std::shared_ptr<BonjoourDiscovery> discovery;
        std::shared_ptr<platform::TimerScheduler> scheduler;
        std::shared_ptr<platform::UserDefaults> defaults;
        kivo::KivoServerCommunication* engine = nullptr; // not owned; lives as long as the process
        ResolvedService::Checks checks;
        std::function<std::string()> serverIpAddressOverride; // AppData's stored overrides
        std::function<std::string()> netmaskOverride;
        std::function<void(const std::string&)> log; // the debug log
        std::ostream* out = nullptr;                  // standard output when null
        std::shared_ptr<platform::DispatchQueue> mainQueue;

        // ---- set-up requests ----
        // The one serial queue the requests run on, one after the other in arrival order: they
        // share ~/.tmphosts, /etc/hosts and nsmb.conf.
        std::shared_ptr<platform::DispatchQueue> setupQueue;
        // Keeps the popover open while a request runs; an empty hold where there is no delegate.
        std::function<OutsideClickHold()> takeOutsideClickHold;
        // The manual set-up's service of a name (NetworkInterfaces::networkService).
        std::function<std::shared_ptr<kivo::NetworkService>(const std::string& name)> networkServiceNamed;
        std::function<void()> syncShares; // the share list's push to the front end
        Alert* alert = nullptr;

        // The shared discovery, the main loop, the standard defaults, the shared engine, the
        // system's checks, AppData, the debug log, the serial queue "setup", the application
        // delegate's holds, NetworkInterfaces and the shared Alert.
        static Environment system();
    };

    // Intervals of the timed starts of one request, after its seven immediate starts.
    static constexpr std::array<std::chrono::milliseconds, 9> kBurst{
        std::chrono::milliseconds(50),  std::chrono::milliseconds(75),  std::chrono::milliseconds(100),
        std::chrono::milliseconds(125), std::chrono::milliseconds(150), std::chrono::milliseconds(175),
        std::chrono::milliseconds(200), std::chrono::milliseconds(250), std::chrono::milliseconds(350)};
    static constexpr int kImmediateStarts = 7;

    static Setup& shared();
    explicit Setup(Environment environment);
    ~Setup();
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    std::shared_ptr<platform::WebView> webview() const { return sender_.webview(); }
    void setWebview(std::shared_ptr<platform::WebView> webview) { sender_.setWebview(std::move(webview)); }
    const Environment& environment() const { return environment_; }

    // ---- server list ----
    void getServices();
    void refreshServices();
    // Starts the checks of the discovery's records; the list follows on the main queue.
    void updateServices();
    void serviceDiscoveryFailed();
    // Waits until the checks of every list started so far have run (tests; the destructor). The
    // lists themselves are then waiting on the main queue.
    bool waitForServerChecks(std::chrono::milliseconds timeout);

    // ---- stored per-server records ----
    void storeServerForSerial(const ResolvedService& service);
    // The body of "disconnectService": the serial under "serial".
    void forgetServerForSerial(const nlohmann::json& body);
    void getServiceWithSerial(const std::string& serial);
    void onGetServiceWithSerial(const nlohmann::json& record);

    // ---- connect, remote connect, disconnect ----
    // Hand-over (main thread): takes an outside-click hold and queues the work, which answers on
    // the main queue and releases the hold after queueing its answer.
    void startConnectService(const nlohmann::json& body);
    void startConnectRemoteService(const nlohmann::json& body);
    void startDisconnectService(const nlohmann::json& body);
    // The work (set-up queue). A body that is refused changes nothing and fails.
    void connectService(const nlohmann::json& body);
    void connectRemoveService(const nlohmann::json& body);
    void disconnectService(const nlohmann::json& body);
    // Queue the answers (set-up queue).
    void connectServiceSucceeded();
    void connectServiceFailed();
    void disconnectServiceSucceeded(const nlohmann::json& body); // forgets the stored record first
    void disconnectServiceFailed();
    // The answers with their follow-ups (main queue).
    void onConnectServiceComplete();
    void onConnectServiceFailed();
    void onDisconnectServiceComplete();
    void onDisconnectServiceFailed();

    // ---- manual set-up ----
    void startManualSetup(const ManualServerSettings& settings); // main thread
    void runManualSetup(const ManualServerSettings& settings);   // set-up queue
    // Queue the notice, then the answer (set-up queue). `found` is the run's own result.
    void manualSetupSucceeded(bool found);
    void setupFailedNoServer(const std::string& kind); // "manual", or any other kind: automatic
    // Main queue.
    void onManualSetupComplete(bool found);
    void onManualSetupFailed();
    void onAutoSetupFailed();

    // Waits until every request handed over so far has answered (tests; the destructor).
    bool waitForRequests(std::chrono::milliseconds timeout);

    // Plugs "getServices", "getServiceWithSerial", the three connection requests and
    // "runManualSetup" into the router.
    void registerMessages(MessageRouter& router);

private:
    // One record's check answers and what the checks wrote to standard output.
    struct CheckedRecord {
        ResolvedService::Connection connection;
        std::string output;
    };
    // Main queue: writes the records out, stores the connected ones' records and sends the list,
    // unless a newer list has been sent already.
    void sendServices(std::uint64_t generation, const std::vector<ResolvedService>& records,
                      const std::vector<CheckedRecord>& checked);

    void log(const std::string& line) const;
    std::ostream& out() const;
    const std::shared_ptr<platform::DispatchQueue>& mainQueue() const;
    void handOver(std::function<void()> work);
    // True when the check refused the request; an invalid value is shown to the user first.
    bool refused(const SetupRequestCheck::Result& result) const;
    // The server address a connect request names, for this run and the engine's record.
    void useServerAddress(const std::string& serverIp);
    // Writes the SMB settings for the server, then answers with this run's own result.
    void finishConnecting(bool found, const std::string& serverIp);

    Environment environment_;
    FrontEndSender sender_;
    platform::DispatchGroup requests_;
    platform::DispatchGroup serverChecks_;
    std::uint64_t listsStarted_ = 0; // main thread
    std::uint64_t newestListSent_ = 0;
    // Main-queue jobs of a list hold it weakly: a list due after this object has gone is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vessamont
