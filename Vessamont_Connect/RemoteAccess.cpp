/*
 * Drives the ZeroTier command-line client and tells the front end how it went. A request runs the
 * client as a process with a time limit, judges the answer by its text and sends the outcome as a
 * script call. The network id lives in the settings, not in the object: joining writes it, an
 * acknowledged leave empties it, and the status report reads it back.
 */
#include "Vessamont_Connect/RemoteAccess.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "KivoClientKit/Logger.h"
#include "Platform/Dispatch.h"
#include "Platform/FileManager.h"
#include "Platform/Process.h"
#include "Platform/ScriptCall.h"
#include "Platform/SystemPaths.h"
#include "Platform/SystemTools.h"
#include "Vessamont_Connect/AppData.h"

namespace vessamont {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter keeps bytes above 127 in the range std::tolower accepts.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

void log(const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); }

} // namespace

// Accepts valid UTF-8 text holding a JSON object or array. A bare value such as 42 parses but
// still gives nullopt.
std::optional<nlohmann::json> jsonObject(std::string_view text) {
    if (!platform::FileManager::isValidUtf8(text)) {
        return std::nullopt;
    }
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object() && !value.is_array()) {
        return std::nullopt; // also the parser's "discarded" value of a text that is no JSON
    }
    return value;
}

RemoteAccess::RemoteAccess()
    : installPath_(platform::SystemPaths::expandTilde("~/Library/Preferences/vessamont-connect-zero-tier.sh")) {}

RemoteAccess& RemoteAccess::shared() {
    // The static makes the first call create the instance once, even when several threads arrive
    // together. As it is not deleted, references to it hold until the process ends.
    static RemoteAccess* instance = [] {
        auto* made = new RemoteAccess(); // kept for the life of the process
        log(std::string("RemoteAccess: is installed: ") + (isZeroTierInstalled() ? "true" : "false"));
        return made;
    }();
    return *instance;
}

RemoteAccess::ToolRun RemoteAccess::runTool(const std::string& executable, const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds timeLimit) {
    platform::ProcessOptions options;
    options.timeLimit = timeLimit;
    auto result = platform::Process::runWithOptions(executable, arguments, options);
    ToolRun run;
    // Output that is not valid UTF-8 counts like a process that did not start: the ToolRun goes
    // back as constructed and the output is dropped, whatever the exit status.
    if (!result.started || !platform::FileManager::isValidUtf8(result.output)) {
        return run;
    }
    run.succeeded = result.succeeded();
    run.output = std::move(result.output);
    return run;
}

RemoteAccess::ToolRun RemoteAccess::runClient(const std::vector<std::string>& arguments) {
    return runTool(clientPath(), arguments, kClientTimeLimit);
}

// Ignores case, so "Not Found" and "MISSING" both match. Callers apply it in addition to the run's
// success flag.
bool RemoteAccess::matchesErrorRule(std::string_view output) {
    const std::string text = lowered(output);
    return text.find("missing") != std::string::npos || text.find("not found") != std::string::npos;
}

std::string RemoteAccess::clientPath() { return platform::SystemTools::resolve(kClientTool); }

bool RemoteAccess::isZeroTierInstalled() { return platform::FileManager::isExecutableFile(clientPath()); }

std::string RemoteAccess::getNetworkId() { return AppData::readString(kNetworkIdKey, std::string()); }

void RemoteAccess::setNetworkId(const std::string& networkId) { AppData::writeSetting(kNetworkIdKey, networkId); }

// Exactly 16 hexadecimal digits in either case; 15 digits, or 16 characters with a blank among
// them, are refused.
bool RemoteAccess::isValidNetworkId(std::string_view networkId) {
    return networkId.size() == 16 &&
           std::all_of(networkId.begin(), networkId.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Gives nullopt when the client is absent, the run fails, the text matches the error rule or it is
// no JSON object or array. The output is logged before the last two tests, so a refused answer can
// still be read in the log.
std::optional<nlohmann::json> RemoteAccess::getZeroTierInfo() {
    log("RemoteAccess: get zeroTierInfo");
    if (!isZeroTierInstalled()) {
        return std::nullopt;
    }
    const auto run = runClient({"info", "-j"});
    if (!run.succeeded) {
        return std::nullopt;
    }
    log("RemoteAccess: got zeroTierInfo successfully");
    log(run.output);
    std::cout << "ZERO TIER INFO... " << run.output.size() << " bytes\n" << run.output << std::endl;
    if (matchesErrorRule(run.output)) {
        return std::nullopt;
    }
    return jsonObject(run.output);
}

// Runs the client anew on each call. An empty result stands for every failure, including an answer
// without a textual "address".
std::string RemoteAccess::getHostId() {
    const auto info = getZeroTierInfo();
    if (info && info->is_object()) {
        const auto address = info->find("address");
        if (address != info->end() && address->is_string()) {
            return address->get<std::string>();
        }
    }
    return std::string();
}

std::vector<ZeroTierNetwork> RemoteAccess::listNetworks() {
    std::vector<ZeroTierNetwork> networks;
    if (!isZeroTierInstalled()) {
        return networks;
    }
    const auto run = runClient({"listnetworks"});
    if (!run.succeeded || matchesErrorRule(run.output)) {
        return networks;
    }
    // Every piece after the header line, empty ones included.
    std::string::size_type start = run.output.find('\n');
    // Each newline starts a new piece, so a final newline gives one last empty entry: "h\na\n"
    // yields "a" and "".
    while (start != std::string::npos) {
        // Steps past the newline. After a final newline this equals the text's length, for which
        // substr returns an empty string and does not throw.
        ++start;
        const auto end = run.output.find('\n', start);
        networks.emplace_back(run.output.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end;
    }
    return networks;
}

void RemoteAccess::enqueue(std::function<void()> request) {
    // One queue for the whole process, made on first use. Being serial, it runs the requests
    // handed to it one after another.
    static const auto queue = platform::DispatchQueue::makeSerial("com.vessamont.connect.remoteaccess",
                                                                  platform::QualityOfService::userInitiated);
    queue->async(std::move(request));
}

bool RemoteAccess::isAcknowledged(const ToolRun& run) {
    // "200" and "OK" may stand anywhere but are matched with case: "200 join OK" passes, "200 join
    // ok" does not.
    return run.succeeded && !run.output.empty() && !matchesErrorRule(run.output) &&
           run.output.find("200") != std::string::npos && run.output.find("OK") != std::string::npos;
}

void RemoteAccess::joinNetwork(const std::string& networkId) {
    const auto& sender = shared().sender();
    // The check comes first so that a malformed id neither reaches the client nor replaces the
    // stored one.
    if (!isValidNetworkId(networkId)) {
        sender.send(platform::ScriptCall::withoutArgument("onZeroTierConnectError"));
        return;
    }
    // Stored before the client answers, so the id stays in the settings even when the join is not
    // acknowledged.
    setNetworkId(networkId);
    if (!isAcknowledged(runClient({"join", networkId}))) {
        sender.send(platform::ScriptCall::withoutArgument("onZeroTierConnectError"));
        return;
    }
    const std::string status = ZeroTierNetwork::networkStatus(getNetworkId());
    sender.send(platform::ScriptCall::withString("onZeroTierConnectSuccess", status));
}

void RemoteAccess::leaveNetwork(const std::string& networkId) {
    const auto& sender = shared().sender();
    // The short-circuit keeps a malformed id away from the client; both failures send the same
    // error call.
    if (!isValidNetworkId(networkId) || !isAcknowledged(runClient({"leave", networkId}))) {
        sender.send(platform::ScriptCall::withoutArgument("onZeroTierConnectDisconnectError"));
        return;
    }
    sender.send(platform::ScriptCall::withString("onZeroTierDisconnectSuccess", "DISCONNECTED"));
    // Reached after an acknowledged leave only; a failed one keeps the stored id.
    setNetworkId(std::string());
}

void RemoteAccess::syncFrontEnd() {
    log("RemoteAccess: syncFrontEnd()");
    nlohmann::json report = nlohmann::json::object();
    report["hostId"] = getHostId();
    report["networkId"] = getNetworkId();
    // Reads the id back from the report, so "networkId" must be set first and the status belongs
    // to the very id being reported.
    report["status"] = ZeroTierNetwork::networkStatus(report["networkId"].get<std::string>());
    report["isInstalled"] = isZeroTierInstalled();
    std::cout << "SYNC FRONT END " << platform::ScriptCall::compactJson(report) << std::endl;
    AppData::shared().sender().send(platform::ScriptCall::withJson("onRemoteAccessStatus", report));
}

} // namespace vessamont
