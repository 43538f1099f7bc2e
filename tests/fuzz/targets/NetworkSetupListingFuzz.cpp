// networksetup -listallnetworkservices: each listed name is asked for its record (the same output
// answers those calls, so every line is read both ways).
#include "FuzzEngine.h"
#include "FuzzTarget.h"

VESSAMONT_FUZZ_TARGET(networksetup_listing) {
    static fuzzing::FuzzEngine fuzz;
    fuzz.setToolOutput(input);
    if (const auto services = fuzz.engine().networkServices()) {
        (void)fuzz.engine().moveNetworkServiceToFront("Vessamont", *services);
    }
}
