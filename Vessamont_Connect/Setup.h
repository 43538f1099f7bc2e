#pragma once
// The native side of the front end's server requests: the server list (a burst of discovery
// starts, then one list per completed discovery or removal) and the connection record kept per
// server. Main thread, except where an operation says otherwise.
#include <array>
#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "KivoClientKit/KivoServerCommunication.h"
#include "Platform/Dispatch.h"
#include "Platform/TimerScheduler.h"
#include "Platform/UserDefaults.h"
#include "Vessamont_Connect/BonjoourDiscovery.h"
#include "Vessamont_Connect/FrontEndSender.h"
#include "Vessamont_Connect/ResolvedService.h"

namespace vessamont {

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

        // The shared discovery, the main loop, the standard defaults, the shared engine, the
        // system's checks, AppData and the debug log.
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
    void updateServices();
    void serviceDiscoveryFailed();

    // ---- stored per-server records ----
    void storeServerForSerial(const ResolvedService& service);
    // The body of "disconnectService": the serial under "serial".
    void forgetServerForSerial(const nlohmann::json& body);
    void getServiceWithSerial(const std::string& serial);
    void onGetServiceWithSerial(const nlohmann::json& record);

    // Plugs "getServices" and "getServiceWithSerial" into the router.
    void registerMessages(MessageRouter& router);

private:
    void log(const std::string& line) const;
    std::ostream& out() const;

    Environment environment_;
    FrontEndSender sender_;
};

} // namespace vessamont
