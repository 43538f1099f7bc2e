// The engine's readers of sysctl, dscacheutil, smbutil status and smbutil statshares output, ping's
// answer, and mdutil's status report after indexing is switched on.
#include "FuzzEngine.h"
#include "FuzzTarget.h"
#include "KivoClientKit/SpotlightController.h"

VESSAMONT_FUZZ_TARGET(tool_lookups) {
    static fuzzing::FuzzEngine fuzz;
    fuzz.setToolOutput(input);
    auto& engine = fuzz.engine();
    (void)engine.threadCount();
    (void)engine.ipAddressForHost("vessamont");
    (void)engine.smbStatsharesServerName();
    (void)engine.smbStatusServerName(kivo::IPAddress::make("10.0.0.1"));
    (void)engine.lookUpServerSmbName();
    (void)engine.formatShareClientCommandlineReturn(std::string(input));
    (void)kivo::KivoServerCommunication::labelScan(std::string(input), "Workgroup:");
    (void)kivo::KivoServerCommunication::labelScan(std::string(input), "");
    (void)engine.pingSever();
    (void)engine.confirmServiceIsConnectedWithIP("10.0.0.1");
    // The administrator's mdutil lines "succeed" without running; then mdutil -s is read.
    (void)kivo::SpotlightController::enableSpotlightIndexingForShareWithAdmin(
        "media", [](const std::string&) { return kivo::ScriptOutcome{true, std::nullopt}; });
}
