#pragma once
// The machine's network services for the front end (setNetworkInterfaces with their names,
// addresses and masks), and the service of a given name for the manual set-up.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoClientKit/NetworkService.h"
#include "Platform/runtime/Dispatch.h"
#include "Vessamont_Connect/shell/FrontEndSender.h"

namespace vessamont {

class NetworkInterfaces {
public:
    using ServiceList = std::vector<std::shared_ptr<kivo::NetworkService>>;

    struct Environment {
        // The configuration engine's listing; none when it failed. Blocks for the tool runs.
        std::function<std::optional<ServiceList>()> listServices;
        // A record of the given name as networksetup describes it (for a name nothing lists).
        std::function<std::shared_ptr<kivo::NetworkService>(const std::string& name)> makeService;
        std::function<void(const std::string& line)> log;
        std::shared_ptr<platform::DispatchQueue> workQueue; // the listing runs here
        std::shared_ptr<platform::DispatchQueue> mainQueue; // the script call runs here

        // The shared engine, NetworkService::make, the debug log, the global user-initiated queue
        // and the main queue.
        static Environment system();
    };

    static NetworkInterfaces& shared();
    explicit NetworkInterfaces(Environment environment);

    std::shared_ptr<platform::WebView> webview() const { return sender_.webview(); }
    void setWebview(std::shared_ptr<platform::WebView> webview) { sender_.setWebview(std::move(webview)); }

    // The shared instance's operations.
    static void syncFrontEnd() { shared().sync(); }
    static std::shared_ptr<kivo::NetworkService> networkService(const std::string& named) {
        return shared().service(named);
    }

    // Any thread; returns at once. The list reaches the front end later; a failed listing sends
    // nothing.
    void sync();
    // The first listed service of exactly that name, else a record with the empty name. Blocks
    // the calling thread for the tool runs.
    std::shared_ptr<kivo::NetworkService> service(const std::string& named);

    // [{"ipAddress", "serviceName", "subnetMask"}, ...] in list order.
    static nlohmann::json frontEndList(const ServiceList& services);

private:
    Environment environment_;
    FrontEndSender sender_;
};

} // namespace vessamont
