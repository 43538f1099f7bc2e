// networksetup -getinfo and -listnetworkserviceorder, as a service record and the engine read them.
#include "FuzzEngine.h"
#include "FuzzTarget.h"

VESSAMONT_FUZZ_TARGET(networksetup_getinfo) {
    static fuzzing::FuzzEngine fuzz;
    fuzz.setToolOutput(input);
    const auto service = kivo::NetworkService::make("Ethernet");
    (void)service->description();
    (void)service->encode();
    (void)fuzz.engine().networkServiceIpAddress("Ethernet");
}
