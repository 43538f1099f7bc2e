// The engine's readers of sysctl, dscacheutil, smbutil status and smbutil statshares output.
#include "FuzzEngine.h"
#include "FuzzTarget.h"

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
}
