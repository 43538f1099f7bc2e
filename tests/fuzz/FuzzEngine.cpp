#include "FuzzEngine.h"

#include "FuzzTarget.h"
#include "Platform/runtime/Process.h"

namespace fuzzing {

namespace {
const char* const kTools[] = {"/usr/sbin/networksetup", "/sbin/ping",          "/usr/sbin/sysctl",
                              "/usr/bin/smbutil",       "/usr/bin/dscacheutil", "/usr/bin/showmount",
                              "/usr/bin/mdutil"};
}

FuzzEngine::FuzzEngine() {
    ensurePrivateRoot();
    // The tools are there for checks that look for them; none is started.
    const std::string unused = home() + "/.fuzz-tool-output";
    writeFile(unused, "");
    for (const char* tool : kTools) {
        installPrintingTool(tool, unused);
    }
    setToolOutput("");
    logger_ = kivo::Logger::make(home());
    kivo::KivoServerCommunication::Dependencies d;
    d.logger = logger_;
    d.notificationCenter = platform::NotificationCenter::make();
    d.processorCount = 8;
    d.physicalMemory = 17'179'869'184;
    d.hardwareModel = [] { return std::optional<std::string>("Macmini9,1"); };
    d.cpuFrequency = [] { return std::int64_t{0}; };
    // std::in_place makes an optional that holds an empty list: the lookup succeeds and finds no
    // address, which differs from an empty optional.
    d.interfaceAddresses = [] { return std::optional<std::vector<platform::InterfaceAddress>>(std::in_place); };
    d.mountedVolumePaths = [] { return std::vector<std::string>{}; };
    d.runAppleScript = [](const std::string&) {
        kivo::ScriptOutcome outcome;
        outcome.made = true;
        outcome.error = platform::AppleScriptError{"User canceled.", platform::AppleScript::kUserCancelled};
        return outcome;
    };
    d.settings.mediaSettleWait = std::chrono::milliseconds(0);
    d.settings.dhcpPollPause = std::chrono::milliseconds(0);
    engine_ = kivo::KivoServerCommunication::make(std::move(d));
}

// Installed again with each output: the replay build runs every target in one process.
void FuzzEngine::setToolOutput(std::string_view text) {
    output_->assign(text);
    answerEveryRunWith(output_);
}

void answerEveryRunWith(std::shared_ptr<const std::string> output) {
    // The lambda keeps its own share of the string, so the text outlives the engine that installed
    // it, and each run copies what it holds at that moment.
    platform::Process::setStandIn([output = std::move(output)](const std::string&, const std::vector<std::string>&) {
        platform::ProcessResult result;
        result.started = true;
        result.exitedNormally = true;
        result.exitStatus = 0;
        result.output = *output;
        return result;
    });
}

std::shared_ptr<kivo::NetworkService> FuzzEngine::service() {
    const nlohmann::json coded = {{"serviceName", "Ethernet"}, {"configuration", "Manual Configuration"},
                                  {"ipAddress", "10.0.0.2"},   {"subnetMask", "255.255.255.0"},
                                  {"routerAddress", ""},       {"clientID", ""},
                                  {"iPv6Status", ""},          {"iPv5RouterAddress", ""},
                                  {"hardwareAddress", ""},     {"deviceEn", "en0"},
                                  {"hardwarePort", "Ethernet"}, {"activeStatus", ""}};
    return kivo::NetworkService::decode(coded);
}

} // namespace fuzzing
