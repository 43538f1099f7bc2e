// /etc/hosts as the engine reads, queries and rewrites it.
#include "FuzzEngine.h"
#include "FuzzTarget.h"

VESSAMONT_FUZZ_TARGET(hosts_file) {
    static fuzzing::FuzzEngine fuzz;
    static const bool server = (fuzz.engine().setServerIpAddress(kivo::IPAddress::make("10.0.0.1")), true);
    (void)server;
    fuzzing::writeFile(fuzzing::sysroot() + "/etc/hosts", input);
    auto& engine = fuzz.engine();
    (void)engine.readHostFileContents();
    (void)engine.isServiceWithIPsConfigured({"10.0.0.1", "10.0.0.12"});
    (void)engine.hostsFileIpAddress("vessamont");
    (void)engine.hostsFileIpAddress("smbshare");
    (void)engine.createTempHostsFile();
    // The install script never runs here (it answers as a cancelled prompt).
    (void)engine.removeServiceWithIPsFromHostsFile({"10.0.0.1"});
}
