// zerotier-cli's outputs as the remote-access queries read them: the network list, the JSON of
// "info", a network's status and the acknowledgement of a join.
#include "FuzzEngine.h"
#include "FuzzTarget.h"
#include "Vessamont_Connect/remote/RemoteAccess.h"
#include "Vessamont_Connect/remote/ZeroTierNetwork.h"

VESSAMONT_FUZZ_TARGET(zerotier_output) {
    static const auto output = [] {
        fuzzing::ensurePrivateRoot();
        const std::string unused = fuzzing::home() + "/.fuzz-zerotier-output";
        fuzzing::writeFile(unused, "");
        fuzzing::installPrintingTool(vessamont::RemoteAccess::kClientTool, unused); // found, never started
        return std::make_shared<std::string>();
    }();
    output->assign(input);
    fuzzing::answerEveryRunWith(output); // zerotier-cli answers in process
    (void)vessamont::RemoteAccess::listNetworks();
    (void)vessamont::RemoteAccess::getZeroTierInfo();
    (void)vessamont::RemoteAccess::getHostId();
    (void)vessamont::ZeroTierNetwork::networkStatus("8056c2e21c000001");
    vessamont::RemoteAccess::ToolRun run;
    run.succeeded = true;
    run.output = std::string(input);
    (void)vessamont::RemoteAccess::isAcknowledged(run);
}
