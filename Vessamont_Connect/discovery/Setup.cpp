/*
 * Drives server discovery and client set-up for the front end and answers it with script calls. A
 * discovery result is copied, its servers are checked in parallel on worker threads, and the
 * finished list is sent from the main queue. Set-up requests take another path: they run on a
 * set-up queue, change the shared engine and the AppData overrides, and post their answer back to
 * the main queue. A successful connect, disconnect or manual set-up then starts discovery again,
 * so the front end gets a list that reflects the change.
 */
#include "Vessamont_Connect/discovery/Setup.h"

#include <iostream>
#include <mutex>
#include <sstream>
#include <utility>

#include "KivoClientKit/Logger.h"
#include "Platform/runtime/PrintableText.h"
#include "Platform/web/ScriptCall.h"
#include "Vessamont_Connect/discovery/NetworkInterfaces.h"
#include "Vessamont_Connect/discovery/StoredServerRecord.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/AppDelegate.h"
#include "Vessamont_Connect/shell/MessageRouter.h"

namespace vessamont {

Setup::Environment Setup::Environment::system() {
    Environment environment;
    environment.discovery = BonjoourDiscovery::shared();
    environment.scheduler = platform::TimerScheduler::mainLoop();
    environment.defaults = platform::UserDefaults::standard();
    environment.engine = &kivo::KivoServerCommunication::shared();
    environment.checks = ResolvedService::Checks::system();
    // The overrides are passed as functions, so each stored record reads the value in force at
    // that moment, not the one at start-up.
    environment.serverIpAddressOverride = [] { return AppData::serverIpAddressOverride(); };
    environment.netmaskOverride = [] { return AppData::netmaskOverride(); };
    environment.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    environment.mainQueue = platform::DispatchQueue::main();
    environment.setupQueue = platform::DispatchQueue::makeSerial("setup", platform::QualityOfService::userInitiated);
    // Without an application delegate the request gets an empty hold and still runs.
    environment.takeOutsideClickHold = [] {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate != nullptr ? delegate->takeOutsideClickHold() : OutsideClickHold();
    };
    environment.networkServiceNamed = [](const std::string& name) { return NetworkInterfaces::networkService(name); };
    environment.syncShares = &Shares::syncFrontEnd;
    environment.alert = &Alert::shared();
    return environment;
}

Setup& Setup::shared() {
    // Kept for the life of the process: set-up requests may still run on their queue at exit.
    static Setup* const instance = new Setup(Environment::system());
    return *instance;
}

// The queue is read from environment_, since the parameter has already been moved from. This needs
// environment_ to be declared before sender_ in the class.
Setup::Setup(Environment environment)
    : environment_(std::move(environment)),
      sender_(environment_.mainQueue ? environment_.mainQueue : platform::DispatchQueue::main()) {
    if (!environment_.setupQueue) {
        environment_.setupQueue = platform::DispatchQueue::makeSerial("setup", platform::QualityOfService::userInitiated);
    }
}

// The order matters: running work uses this object and its environment, so it is waited for before
// anything is taken down.
Setup::~Setup() {
    waitForRequests(std::chrono::minutes(10));
    // The checks call into the engine and the checks' own sources.
    waitForServerChecks(std::chrono::minutes(10));
    // Expires the weak pointer held by list blocks still waiting on the main queue; they then
    // return without touching this object.
    alive_.reset();
    // The discovery object is shared and may outlive this one, while its three callbacks capture
    // this.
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

// The fallback queue is kept in a static because a reference is returned; a temporary would be
// gone before the caller used it.
const std::shared_ptr<platform::DispatchQueue>& Setup::mainQueue() const {
    static const auto main = platform::DispatchQueue::main();
    return environment_.mainQueue ? environment_.mainQueue : main;
}

// ---- server list ----

void Setup::getServices() {
    log("Setup: getServices()");
    auto& discovery = *environment_.discovery;
    // One discovery at a time: a request while one runs joins it and hears its answer.
    if (!discovery.isResolvingServices()) {
        discovery.stopDiscovery();
        // Every run waits its own full failure interval.
        discovery.cancelFailureTimer();
        for (int i = 0; i < kImmediateStarts; ++i) {
            discovery.startDiscovery();
        }
        // The weak pointer keeps pending timers from prolonging the life of the discovery object.
        std::weak_ptr<BonjoourDiscovery> weak = environment_.discovery;
        const std::uint64_t run = discovery.run();
        for (const auto interval : kBurst) {
            // The timers are detached, so nothing here cancels them. Each one decides when it
            // fires whether its run still needs another start.
            environment_.scheduler->schedule(interval, false, [weak, run] {
                // The burst belongs to its run: once that has ended it starts nothing. Nor does it
                // throw away a pass whose services have been found and are resolving.
                if (auto target = weak.lock(); target && target->isResolvingServices() && target->run() == run &&
                                               target->servicesCount() == 0) {
                    target->startDiscovery();
                }
            }).detach();
        }
    }
    // These are set on every call, also when a running discovery is joined. A removal is handled
    // like a completed run: the whole list is checked and sent again, not just the difference.
    discovery.onDiscoveryCompleteBlock = [this] { updateServices(); };
    discovery.onServiceRemovedBlock = [this] { updateServices(); };
    discovery.onDiscoveryFailedBlock = [this] { serviceDiscoveryFailed(); };
}

void Setup::refreshServices() {
    getServices();
}

void Setup::updateServices() {
    log("Setup: updateServices()");
    // The number is taken when the checks start, not when they end, so sendServices can tell which
    // list is newer even if they finish out of order.
    const std::uint64_t generation = ++listsStarted_;
    // A copy: the checks run for seconds and nothing may change the list under them.
    auto records = std::make_shared<const std::vector<ResolvedService>>(environment_.discovery->resolvedServices());
    // Sized in advance so that each worker writes its own element and the vector never reallocates
    // under the others.
    auto checked = std::make_shared<std::vector<CheckedRecord>>(records->size());
    // The servers' checks do not wait for each other (a ping may take a second, a ZeroTier listing ten).
    auto all = std::make_shared<platform::DispatchGroup>();
    const auto workers = platform::DispatchQueue::global(platform::QualityOfService::userInitiated);
    for (std::size_t i = 0; i < records->size(); ++i) {
        // Entered before the work is queued; inside the worker it could come too late, with the
        // group already seen as finished.
        all->enter();
        serverChecks_.async(workers, [records, checked, i, checks = environment_.checks, all]() mutable {
            // Each worker prints into its own buffer through its own copy of the checks. Writing
            // straight to the shared stream would mix the lines of several servers; sendServices
            // prints the buffers in record order.
            std::ostringstream output;
            checks.out = &output;
            (*checked)[i].connection = (*records)[i].checkConnection(checks);
            (*checked)[i].output = output.str();
            all->leave();
        });
    }
    // Runs once every worker has left the group. The shared pointers keep records and answers
    // alive until then, and the weak pointer is tested before this is used.
    all->notify(mainQueue(), [this, alive = std::weak_ptr<bool>(alive_), generation, records, checked] {
        if (!alive.expired()) {
            sendServices(generation, *records, *checked);
        }
    });
}

void Setup::sendServices(std::uint64_t generation, const std::vector<ResolvedService>& records,
                         const std::vector<CheckedRecord>& checked) {
    // Suppose list 1 waits on a slow ping while list 2 finishes: 2 is sent and newestListSent_
    // becomes 2, then list 1 arrives, 1 <= 2 holds, and it is dropped instead of replacing newer
    // data.
    if (generation <= newestListSent_) {
        return; // a newer list is out already
    }
    newestListSent_ = generation;
    auto list = nlohmann::json::array();
    bool connected = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        const auto& connection = checked[i].connection;
        out() << checked[i].output;
        record.description(connection, out(), environment_.log);
        // A server whose serial is not valid is still described in the log and still counts for
        // the connected flag below, but the front end does not see it.
        if (record.isSerialValid()) {
            list.push_back(record.dictionary(connection, *environment_.defaults));
        }
        if (connection.isConnected) {
            connected = true;
            storeServerForSerial(record);
        }
    }
    // Set on every list that is sent, so a list without a connected server, or an empty one,
    // clears the flag.
    environment_.engine->setServerFound(connected);
    sender_.sendNow(platform::ScriptCall::withJson("setServices", list));
}

// Covers the workers alone. The block that sends the list runs later on the main queue and is not
// waited for.
bool Setup::waitForServerChecks(std::chrono::milliseconds timeout) {
    return serverChecks_.wait(timeout);
}

void Setup::serviceDiscoveryFailed() {
    sender_.sendNow(platform::ScriptCall::withoutArgument("serviceDiscoveryFailed"));
}

// ---- stored per-server records ----

void Setup::storeServerForSerial(const ResolvedService& service) {
    // Records how a connected server was reached, once per serial. It is called for every
    // connected server of every list, so the steps below return quietly when there is nothing to
    // add.
    if (!StoredServerRecord::isUsableKey(service.serial)) {
        return;
    }
    // An existing record stays as it is, even if the addresses have changed since;
    // forgetServerForSerial has to remove it before a new one can be written.
    if (StoredServerRecord::read(*environment_.defaults, service.serial)) {
        return;
    }
    const auto selected = environment_.engine->selectedNetworkService();
    if (!selected) {
        return;
    }
    // The selected network service and the server's interfaces come from different sources, and
    // the hardware address links them. Without a match the selected adapter is not known to lead
    // to this server, and nothing is stored.
    const std::string hardwareAddress = selected->hardwareAddress();
    const NetwoorkInterface* matched = nullptr;
    for (const auto& interface : service.networkInterfaces) {
        if (interface.hardwareAddress == hardwareAddress) {
            matched = &interface; // the last match is the one taken
        }
    }
    if (matched == nullptr) {
        return;
    }
    // getServiceWithSerial later sends this object to the front end unchanged, so its keys are
    // part of that message's format.
    const nlohmann::json record = {
        {"serverIpAddress", environment_.serverIpAddressOverride ? environment_.serverIpAddressOverride() : "0.0.0.0"},
        {"clientIpAddress", environment_.engine->clientIpAddress()},
        {"netmaskOverride", environment_.netmaskOverride ? environment_.netmaskOverride() : "255.255.255.0"},
        {"useDhcp", environment_.engine->dbxType() == environment_.engine->dhcpKey},
        {"selectedInterface", matched->dictionary()},
        {"isRemote", false},
    };
    // The log lines below are written only when this call did store the record.
    if (!StoredServerRecord::storeOnce(*environment_.defaults, service.serial, record)) {
        return;
    }
    // The serial comes from the network and the names from the system; escaping control characters
    // keeps each on a single log line.
    const auto printable = [](const std::string& text) { return platform::PrintableText::escapeControlCharacters(text); };
    log("\n\n\nstore server for serial " + printable(service.serial));
    log(printable(platform::ScriptCall::compactJson(record)));
    log(printable(selected->serviceName()));
    log("\n\n\n");
}

// A body without a text serial is ignored, so a disconnect that has already succeeded is not
// turned into a failure here.
void Setup::forgetServerForSerial(const nlohmann::json& body) {
    if (!body.is_object() || !body.contains("serial") || !body["serial"].is_string()) {
        return;
    }
    StoredServerRecord::remove(*environment_.defaults, body["serial"].get<std::string>());
}

void Setup::getServiceWithSerial(const std::string& serial) {
    const auto record = StoredServerRecord::read(*environment_.defaults, serial);
    // An unknown serial gets no answer at all; the front end cannot take silence for an empty
    // record.
    if (!record) {
        return;
    }
    log("get service with serial " + platform::PrintableText::escapeControlCharacters(serial));
    log(platform::PrintableText::escapeControlCharacters(platform::ScriptCall::compactJson(*record)));
    const auto queue = environment_.mainQueue ? environment_.mainQueue : platform::DispatchQueue::main();
    // The record is copied into the block because the local one is gone by the time the main queue
    // runs it.
    queue->async([this, record = *record] { onGetServiceWithSerial(record); });
}

void Setup::onGetServiceWithSerial(const nlohmann::json& record) {
    sender_.sendNow(platform::ScriptCall::withJson("onGetServiceWithSerial", record));
}

// ---- set-up requests ----

void Setup::handOver(std::function<void()> work) {
    // The hold is taken on the calling thread, before the work is queued, so the popover cannot
    // close in between. It sits in a shared pointer so that copies of the block refer to one and
    // the same hold.
    auto hold = std::make_shared<OutsideClickHold>(environment_.takeOutsideClickHold ? environment_.takeOutsideClickHold()
                                                                                     : OutsideClickHold());
    // On the serial queue made by this class requests run one after another, so two of them do not
    // change the engine's settings at the same time.
    requests_.async(environment_.setupQueue, [work = std::move(work), hold] {
        work();
        // The answer is queued by now: the popover may close again (unless another hold remains).
        hold->release();
    });
}

bool Setup::waitForRequests(std::chrono::milliseconds timeout) {
    return requests_.wait(timeout);
}

// There are three outcomes. No result means the request may go on; a result with a text shows that
// text and refuses; a result with an empty text refuses without an alert. The caller still has to
// send the failure answer itself.
bool Setup::refused(const SetupRequestCheck::Result& result) const {
    if (!result) {
        return false;
    }
    if (!result->error.empty() && environment_.alert != nullptr) {
        environment_.alert->showError(result->error);
    }
    return true;
}

void Setup::startConnectService(const nlohmann::json& body) {
    // The body is captured by value, since the request runs after the message handler has
    // returned.
    handOver([this, body] { connectService(body); });
}

void Setup::startConnectRemoteService(const nlohmann::json& body) {
    handOver([this, body] { connectRemoveService(body); });
}

void Setup::startDisconnectService(const nlohmann::json& body) {
    handOver([this, body] { disconnectService(body); });
}

void Setup::connectService(const nlohmann::json& body) {
    // The check must come before the reads below: on a constant JSON object, operator[] with a
    // missing key is undefined behaviour, and get throws on a value of the wrong type.
    if (refused(SetupRequestCheck::connectService(body))) {
        connectServiceFailed();
        return;
    }
    auto& engine = *environment_.engine;
    const std::string serverIp = body["serverIpAddress"].get<std::string>();
    const std::string clientIp = body["clientIpAddress"].get<std::string>();
    const std::string netmask = body["netmaskOverride"].get<std::string>();
    // A missing key counts as false, which means a fixed client address.
    const bool useDhcp = body.value("useDhcp", false);

    AppData::setNetmaskOverride(netmask);
    // Under DHCP the client text is not checked: it is logged in a printable form.
    log("Setup: connectService(serverIp: " + serverIp +
        ", clientIp: " + platform::PrintableText::escapeControlCharacters(clientIp) + ")");

    const auto& selectedInterface = body["selectedInterface"];
    const auto name = selectedInterface.find("localizedDisplayName");
    if (name != selectedInterface.end() && name->is_string()) {
        const std::string wanted = name->get<std::string>();
        // Every match is taken in turn, so the last one in the list stays selected.
        for (const auto& service : engine.networkServices().value_or(NetworkInterfaces::ServiceList{})) {
            // The display name may be either the service's name or its hardware port, so both are
            // compared.
            if (service && (service->serviceName() == wanted || service->hardwarePort() == wanted)) {
                service->setHardwarePort(wanted);
                engine.setSelectedNetworkService(service);
            }
        }
    }
    // The client address is handed to the engine only in the fixed case; under DHCP it has not
    // been checked.
    if (useDhcp) {
        engine.setDbxType(engine.dhcpKey);
    } else {
        engine.setDbxType(engine.kIpaKey);
        engine.setClientIpAddress(clientIp);
    }
    // Server address and netmask have to be in the engine before configureClient works with it.
    useServerAddress(serverIp);
    engine.setClientNetMask(netmask);

    // Tests the engine's selection, not the search above: a name that matched nothing fails the
    // request only if no service was selected earlier.
    if (!engine.selectedNetworkService()) {
        connectServiceFailed();
        return;
    }
    finishConnecting(engine.configureClient(), serverIp);
}

// The remote variant takes just the server address; adapter, client address, netmask and address
// mode in the engine are left alone.
void Setup::connectRemoveService(const nlohmann::json& body) {
    if (refused(SetupRequestCheck::connectRemoteService(body))) {
        connectServiceFailed();
        return;
    }
    auto& engine = *environment_.engine;
    const std::string serverIp = body["serverIpAddress"].get<std::string>();
    log("Setup: connectRemoveService(serverIp: " + serverIp + ")");
    useServerAddress(serverIp);
    finishConnecting(engine.configureRemoteClient(), serverIp);
}

void Setup::useServerAddress(const std::string& serverIp) {
    // The address is kept in two places: AppData, from which new server records are filled, and
    // the engine's own address object, which is updated if it exists.
    AppData::setServerIpAddressOverride(serverIp);
    if (const auto serverAddress = environment_.engine->serverIpAddress()) {
        serverAddress->setIpAddress(serverIp);
    }
}

void Setup::finishConnecting(bool found, const std::string& serverIp) {
    // Written whether or not the server was found, so the file matches the address last tried.
    environment_.engine->createOrUpdateNsmbConfFile(
        {{"serverIpAddress", serverIp}, {"isSmbPerformanceEnhancerOn", AppData::isSmbPerformanceEnhancerOn()}});
    // This run's own result: a flag left set by a list or an earlier request does not count.
    if (found) {
        connectServiceSucceeded();
    } else {
        connectServiceFailed();
    }
}

void Setup::disconnectService(const nlohmann::json& body) {
    // The serial rule is passed in as a function, which lets the request check use the same test
    // as the server list.
    const auto serialIsValid = [](const std::string& serial) { return ResolvedService::isSerialValid(serial); };
    if (refused(SetupRequestCheck::disconnectService(body, serialIsValid))) {
        disconnectServiceFailed();
        return;
    }
    auto& engine = *environment_.engine;
    // True only once the hosts file without the server's lines is installed.
    if (engine.removeServiceWithIPsFromHostsFile(body["ipv4"].get<std::vector<std::string>>())) {
        // No server address is passed here, unlike after connecting; only the performance setting
        // is given.
        engine.createOrUpdateNsmbConfFile({{"isSmbPerformanceEnhancerOn", AppData::isSmbPerformanceEnhancerOn()}});
        disconnectServiceSucceeded(body);
    } else {
        disconnectServiceFailed();
    }
}

void Setup::connectServiceSucceeded() {
    // The request runs on the set-up queue, while script calls and discovery restarts belong on
    // the main queue, so the answer is posted there.
    mainQueue()->async([this] { onConnectServiceComplete(); });
}

void Setup::connectServiceFailed() {
    mainQueue()->async([this] { onConnectServiceFailed(); });
}

void Setup::disconnectServiceSucceeded(const nlohmann::json& body) {
    // The stored record is removed before the answer is queued, so the discovery started by that
    // answer comes after the removal.
    forgetServerForSerial(body);
    mainQueue()->async([this] { onDisconnectServiceComplete(); });
}

void Setup::disconnectServiceFailed() {
    mainQueue()->async([this] { onDisconnectServiceFailed(); });
}

void Setup::onConnectServiceComplete() {
    // The answer goes out before the refresh, so the front end hears of the success before the new
    // list arrives.
    sender_.sendNow(platform::ScriptCall::withoutArgument("onConnectServiceComplete"));
    refreshServices();
}

void Setup::onConnectServiceFailed() {
    sender_.sendNow(platform::ScriptCall::withoutArgument("onConnectServiceFailed"));
}

void Setup::onDisconnectServiceComplete() {
    sender_.sendNow(platform::ScriptCall::withoutArgument("onDisconnectServiceComplete"));
    // Shares are synchronised before discovery restarts, and the step is skipped when the
    // environment provides no such function.
    if (environment_.syncShares) {
        environment_.syncShares();
    }
    getServices();
}

void Setup::onDisconnectServiceFailed() {
    sender_.sendNow(platform::ScriptCall::withoutArgument("onDisconnectServiceFailed"));
}

// ---- manual set-up ----

void Setup::startManualSetup(const ManualServerSettings& settings) {
    handOver([this, settings] { runManualSetup(settings); });
}

void Setup::runManualSetup(const ManualServerSettings& settings) {
    if (refused(SetupRequestCheck::manualSetup(settings))) {
        // Any error text has already been shown by refused, so only the failure answer follows,
        // without a further notice.
        mainQueue()->async([this] { onManualSetupFailed(); });
        return;
    }
    auto& engine = *environment_.engine;
    // An empty override means "keep what is stored", so a blank field does not erase an earlier
    // value.
    if (!settings.serverIpOverride.empty()) {
        AppData::setServerIpAddressOverride(settings.serverIpOverride);
    }
    if (!settings.netmaskOverride.empty()) {
        AppData::setNetmaskOverride(settings.netmaskOverride);
    }

    // Each type sets the address mode together with the value that mode needs: a user number for
    // "direct", a client address for "ipAddress". A text that is none of the three leaves the
    // engine's mode unchanged.
    if (settings.networkInterfaceType == "direct") {
        engine.setDbxType(engine.kUserIdKey);
        engine.setUserNumber(settings.portNumber);
    } else if (settings.networkInterfaceType == "ipAddress") {
        engine.setDbxType(engine.kIpaKey);
        engine.setClientIpAddress(settings.ipAddress);
    } else if (settings.networkInterfaceType == "dhcp") {
        // Read back from AppData instead of from the settings, so an address given just now and
        // one saved by an earlier request both serve. With none stored, the engine is left as it
        // was.
        const std::string storedServerIp = AppData::serverIpAddressOverride();
        if (!storedServerIp.empty()) {
            engine.setDbxType(engine.dhcpKey);
            if (const auto serverAddress = engine.serverIpAddress()) {
                serverAddress->setIpAddress(storedServerIp);
            }
        }
    }

    const auto service =
        environment_.networkServiceNamed ? environment_.networkServiceNamed(settings.networkInterfaceName) : nullptr;
    // An unknown interface or one without a name does not replace the selection; the test below
    // then decides whether an earlier one can be used.
    if (service && !service->serviceName().empty()) {
        engine.setSelectedNetworkService(service);
    }
    if (!engine.selectedNetworkService()) {
        setupFailedNoServer("manual");
        return;
    }
    const bool found = engine.configureClient();
    engine.createOrUpdateNsmbConfFile({{"serverIpAddress", settings.serverIpOverride},
                                       {"isSmbPerformanceEnhancerOn", AppData::isSmbPerformanceEnhancerOn()}});
    // This step needs a real address, so it is skipped when the field was left blank.
    if (!settings.serverIpOverride.empty()) {
        engine.updateNsmbFile(settings.serverIpOverride);
    }
    if (found) {
        manualSetupSucceeded(found);
    } else {
        setupFailedNoServer("manual");
    }
}

void Setup::manualSetupSucceeded(bool found) {
    // Both go through the main queue: the notice is evaluated before the answer.
    if (environment_.alert != nullptr) {
        environment_.alert->showNotificationCode("NOTE_MANUAL_SETUP_COMPLETE");
    }
    mainQueue()->async([this, found] { onManualSetupComplete(found); });
}

void Setup::setupFailedNoServer(const std::string& kind) {
    // The kind picks both the notice and the answer, so the two agree.
    const bool manual = kind == "manual";
    if (environment_.alert != nullptr) {
        environment_.alert->showNotificationCode(manual ? "NOTE_MANUAL_SETUP_FAILED_NO_SERVER"
                                                        : "NOTE_AUTO_SETUP_FAILED_NO_SERVER");
    }
    if (manual) {
        mainQueue()->async([this] { onManualSetupFailed(); });
    } else {
        mainQueue()->async([this] { onAutoSetupFailed(); });
    }
}

void Setup::onManualSetupComplete(bool found) {
    // As after a disconnect, the order is answer, shares, then a new discovery.
    sender_.sendNow(platform::ScriptCall::withBoolean("onManualSetupComplete", found));
    if (environment_.syncShares) {
        environment_.syncShares();
    }
    getServices();
}

void Setup::onManualSetupFailed() {
    sender_.sendNow(platform::ScriptCall::withoutArgument("onManualSetupFailed"));
}

void Setup::onAutoSetupFailed() {
    sender_.sendNow(platform::ScriptCall::withoutArgument("onAutoSetupFailed"));
}

// The first two messages are handled directly in the handler. The other four may take long and go
// through handOver to the set-up queue. Every handler captures this, so the object must outlive
// the router's use of them.
void Setup::registerMessages(MessageRouter& router) {
    router.setHandler("getServices", [this](const nlohmann::json&) { getServices(); });
    router.setHandler("getServiceWithSerial",
                      [this](const nlohmann::json& body) { getServiceWithSerial(body.get<std::string>()); });
    router.setHandler("connectService", [this](const nlohmann::json& body) { startConnectService(body); });
    router.setHandler("connectRemoteService", [this](const nlohmann::json& body) { startConnectRemoteService(body); });
    router.setHandler("disconnectService", [this](const nlohmann::json& body) { startDisconnectService(body); });
    router.setHandler("runManualSetup",
                      [this](const nlohmann::json& body) { startManualSetup(ManualServerSettings::parse(body)); });
}

} // namespace vessamont
