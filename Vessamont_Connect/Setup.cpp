/*
 * Serves the front end's server requests through the collaborators in Environment. A list request
 * restarts discovery and installs callbacks; when discovery completes or loses a service, the
 * callback checks the records found, sends the list to the web view and may store a connection
 * record under a server's serial. A later request reads that record back by serial and sends it
 * from the main queue.
 */
#include "Vessamont_Connect/Setup.h"

#include <iostream>
#include <utility>

#include "KivoClientKit/Logger.h"
#include "Platform/PrintableText.h"
#include "Platform/ScriptCall.h"
#include "Vessamont_Connect/AppData.h"
#include "Vessamont_Connect/MessageRouter.h"
#include "Vessamont_Connect/StoredServerRecord.h"

namespace vessamont {

Setup::Environment Setup::Environment::system() {
    Environment environment;
    environment.discovery = BonjoourDiscovery::shared();
    environment.scheduler = platform::TimerScheduler::mainLoop();
    environment.defaults = platform::UserDefaults::standard();
    environment.engine = &kivo::KivoServerCommunication::shared();
    environment.checks = ResolvedService::Checks::system();
    // The overrides are wrapped in functions, so they are read when a record is built and not when
    // this environment is made.
    environment.serverIpAddressOverride = [] { return AppData::serverIpAddressOverride(); };
    environment.netmaskOverride = [] { return AppData::netmaskOverride(); };
    environment.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    environment.mainQueue = platform::DispatchQueue::main();
    return environment;
}

Setup& Setup::shared() {
    static Setup instance(Environment::system());
    return instance;
}

// The sender reads environment_, not the parameter, which has been moved from by then. This needs
// environment_ to stay declared before sender_.
Setup::Setup(Environment environment)
    : environment_(std::move(environment)),
      sender_(environment_.mainQueue ? environment_.mainQueue : platform::DispatchQueue::main()) {}

Setup::~Setup() {
    // The discovery is shared and can outlive this object, while its callbacks hold a plain this;
    // they must be cleared here.
    if (environment_.discovery) {
        environment_.discovery->onDiscoveryCompleteBlock = nullptr;
        environment_.discovery->onServiceRemovedBlock = nullptr;
        environment_.discovery->onDiscoveryFailedBlock = nullptr;
    }
}

void Setup::log(const std::string& line) const {
    if (environment_.log) {
        environment_.log(line);
    }
}

std::ostream& Setup::out() const {
    return environment_.out != nullptr ? *environment_.out : std::cout;
}

// ---- server list ----

void Setup::getServices() {
    log("Setup: getServices()");
    auto& discovery = *environment_.discovery;
    discovery.stopDiscovery();
    // Every request waits its own full failure interval.
    discovery.cancelFailureTimer();
    for (int i = 0; i < kImmediateStarts; ++i) {
        discovery.startDiscovery();
    }
    // The timers hold the discovery weakly, so a pending start does not keep it alive and does
    // nothing once it is gone.
    std::weak_ptr<BonjoourDiscovery> weak = environment_.discovery;
    for (const auto interval : kBurst) {
        // All timers are set in one go, so the intervals count from the request and not from each
        // other: starts come at about 50, 75, 100 and so on up to 350 ms.
        environment_.scheduler->schedule(interval, false, [weak] {
            if (auto target = weak.lock()) {
                target->startDiscovery();
            }
        }).detach();
    }
    // Assigning replaces the handlers of an earlier request, so repeated requests do not lead to
    // several lists per completed discovery.
    discovery.onDiscoveryCompleteBlock = [this] { updateServices(); };
    discovery.onServiceRemovedBlock = [this] { updateServices(); };
    discovery.onDiscoveryFailedBlock = [this] { serviceDiscoveryFailed(); };
}

void Setup::refreshServices() {
    getServices();
}

void Setup::updateServices() {
    log("Setup: updateServices()");
    auto list = nlohmann::json::array();
    bool connected = false;
    // A copy: the checks run for seconds and nothing may change the list under them.
    const std::vector<ResolvedService> records = environment_.discovery->resolvedServices();
    for (const auto& record : records) {
        const ResolvedService::Connection connection = record.checkConnection(environment_.checks);
        record.description(connection, out(), environment_.log);
        // A record without a valid serial is left out of the list, yet its connection still counts
        // for the flag given to the engine.
        if (record.isSerialValid()) {
            list.push_back(record.dictionary(connection, *environment_.defaults));
        }
        if (connection.isConnected) {
            connected = true;
            storeServerForSerial(record);
        }
    }
    // Set on every pass, so the flag falls back to false once no record is connected.
    environment_.engine->setServerFound(connected);
    sender_.sendNow(platform::ScriptCall::withJson("setServices", list));
}

void Setup::serviceDiscoveryFailed() {
    sender_.sendNow(platform::ScriptCall::withoutArgument("serviceDiscoveryFailed"));
}

// ---- stored per-server records ----

void Setup::storeServerForSerial(const ResolvedService& service) {
    if (!StoredServerRecord::isUsableKey(service.serial)) {
        return;
    }
    // The first record stored for a serial stays as it is until forgetServerForSerial removes it;
    // later connections do not update it.
    if (StoredServerRecord::read(*environment_.defaults, service.serial)) {
        return;
    }
    const auto selected = environment_.engine->selectedNetworkService();
    if (!selected) {
        return;
    }
    const std::string hardwareAddress = selected->hardwareAddress();
    const NetwoorkInterface* matched = nullptr;
    for (const auto& interface : service.networkInterfaces) {
        // Finds the server's interface that the engine currently has selected. The addresses are
        // compared as exact text, and without a match nothing is stored.
        if (interface.hardwareAddress == hardwareAddress) {
            matched = &interface; // the last match is the one taken
        }
    }
    if (matched == nullptr) {
        return;
    }
    // The fixed addresses stand in only when the environment has no override function; an empty
    // text returned by such a function is stored as it is.
    const nlohmann::json record = {
        {"serverIpAddress", environment_.serverIpAddressOverride ? environment_.serverIpAddressOverride() : "0.0.0.0"},
        {"clientIpAddress", environment_.engine->clientIpAddress()},
        {"netmaskOverride", environment_.netmaskOverride ? environment_.netmaskOverride() : "255.255.255.0"},
        {"useDhcp", environment_.engine->dbxType() == environment_.engine->dhcpKey},
        {"selectedInterface", matched->dictionary()},
        {"isRemote", false},
    };
    if (!StoredServerRecord::storeOnce(*environment_.defaults, service.serial, record)) {
        return;
    }
    // Control characters are escaped so that a newline inside a serial or service name cannot
    // split a log entry. The deliberate newlines around the entry are added outside this helper.
    const auto printable = [](const std::string& text) { return platform::PrintableText::escapeControlCharacters(text); };
    log("\n\n\nstore server for serial " + printable(service.serial));
    log(printable(platform::ScriptCall::compactJson(record)));
    log(printable(selected->serviceName()));
    log("\n\n\n");
}

void Setup::forgetServerForSerial(const nlohmann::json& body) {
    // The order matters: on a const JSON object, operator[] with an absent key is undefined, so
    // contains has to be asked first.
    if (!body.is_object() || !body.contains("serial") || !body["serial"].is_string()) {
        return;
    }
    StoredServerRecord::remove(*environment_.defaults, body["serial"].get<std::string>());
}

void Setup::getServiceWithSerial(const std::string& serial) {
    const auto record = StoredServerRecord::read(*environment_.defaults, serial);
    // An unknown serial sends nothing, so the front end gets no answer in that case.
    if (!record) {
        return;
    }
    log("get service with serial " + platform::PrintableText::escapeControlCharacters(serial));
    log(platform::PrintableText::escapeControlCharacters(platform::ScriptCall::compactJson(*record)));
    const auto queue = environment_.mainQueue ? environment_.mainQueue : platform::DispatchQueue::main();
    // The block runs later, when the local record is gone, so it carries its own copy. It also
    // holds a plain this, which must still exist by then.
    queue->async([this, record = *record] { onGetServiceWithSerial(record); });
}

void Setup::onGetServiceWithSerial(const nlohmann::json& record) {
    sender_.sendNow(platform::ScriptCall::withJson("onGetServiceWithSerial", record));
}

void Setup::registerMessages(MessageRouter& router) {
    // The handlers capture this, so the Setup must outlive their use by the router.
    router.setHandler("getServices", [this](const nlohmann::json&) { getServices(); });
    // Here the body is the serial itself as a JSON string, while forgetServerForSerial takes an
    // object with a "serial" member.
    router.setHandler("getServiceWithSerial",
                      [this](const nlohmann::json& body) { getServiceWithSerial(body.get<std::string>()); });
}

} // namespace vessamont
