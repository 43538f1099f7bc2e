/*
 * Lists the machine's network services for the web front end and finds one of them by name. sync()
 * runs the listing on the work queue and hands the result to the sender, which was built with the
 * main queue; service() runs the same listing on the caller's thread. Both reach the system
 * through the functions in Environment, so another set of functions can take their place.
 */
#include "Vessamont_Connect/discovery/NetworkInterfaces.h"

#include <utility>

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "Platform/web/ScriptCall.h"

namespace vessamont {

NetworkInterfaces::Environment NetworkInterfaces::Environment::system() {
    Environment environment;
    environment.listServices = [] { return kivo::KivoServerCommunication::shared().networkServices(); };
    environment.makeService = [](const std::string& name) { return kivo::NetworkService::make(name); };
    environment.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    environment.workQueue = platform::DispatchQueue::global(platform::QualityOfService::userInitiated);
    environment.mainQueue = platform::DispatchQueue::main();
    return environment;
}

NetworkInterfaces& NetworkInterfaces::shared() {
    // Kept for the life of the process, so listings still running at exit find it.
    static NetworkInterfaces* const instance = new NetworkInterfaces(Environment::system());
    return *instance;
}

// The parameter has been moved from by the time sender_ is built, so the queue is read from the
// member. This relies on environment_ being declared before sender_.
NetworkInterfaces::NetworkInterfaces(Environment environment)
    : environment_(std::move(environment)), sender_(environment_.mainQueue) {}

nlohmann::json NetworkInterfaces::frontEndList(const ServiceList& services) {
    auto list = nlohmann::json::array();
    for (const auto& service : services) {
        // Null entries are dropped, so the JSON list can be shorter than the input.
        if (!service) {
            continue;
        }
        list.push_back({{"ipAddress", service->ipAddress()},
                        {"serviceName", service->serviceName()},
                        {"subnetMask", service->subnetMask()}});
    }
    return list;
}

void NetworkInterfaces::sync() {
    environment_.log("NetworkInterfaces: syncFrontEnd()");
    // The sender's state outlives this object's jobs; the listing function is copied in.
    environment_.workQueue->async([listServices = environment_.listServices, sender = sender_] {
        const auto services = listServices();
        // A failed listing differs from an empty one: the empty list is still sent, as [].
        if (!services) {
            return;
        }
        sender.send(platform::ScriptCall::withJson("setNetworkInterfaces", frontEndList(*services)));
    });
}

std::shared_ptr<kivo::NetworkService> NetworkInterfaces::service(const std::string& named) {
    if (const auto services = environment_.listServices()) {
        for (const auto& service : *services) {
            if (service && service->serviceName() == named) {
                return service;
            }
        }
    }
    // A failed listing and a name without a match both end here, with a record made for the empty
    // name and not for the requested one.
    return environment_.makeService("");
}

} // namespace vessamont
