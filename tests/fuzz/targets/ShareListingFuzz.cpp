// The server's share listing as the shares code reads it: smbutil view's table and showmount -e's
// export lines, the names kept, and the addresses and front-end forms made of them.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "Vessamont_Connect/shares/Share.h"
#include "Vessamont_Connect/shares/Shares.h"

VESSAMONT_FUZZ_TARGET(share_listing) {
    fuzzing::ensurePrivateRoot();
    const std::string output(input);
    std::vector<std::shared_ptr<vessamont::Share>> shares;
    for (const auto& name : vessamont::Shares::parseSmbView(output)) {
        if (!vessamont::Shares::isUsableName(name)) {
            continue;
        }
        (void)vessamont::Share::smbMountURL(name);
        auto share = std::make_shared<vessamont::Share>();
        share->setName(name);
        share->setConnectionType("smb");
        shares.push_back(share);
    }
    for (const auto& path : vessamont::Shares::parseExports(output)) {
        (void)vessamont::Share::nfsMountURL(path, {10, 13, 0}, "128");
        (void)vessamont::Share::nfsMountURL(path, {14, 0, 0}, "128");
        (void)vessamont::Share::nfsMountLocation(path);
        auto share = std::make_shared<vessamont::Share>();
        share->setName(path);
        share->setConnectionType("NFS");
        shares.push_back(share);
    }
    (void)vessamont::Shares::setSharesCall(shares);
    // A share form as the front end sends it back.
    const auto json = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
    if (!json.is_discarded()) {
        if (const auto share = vessamont::Share::fromDictionary(json)) {
            (void)share->toDictionary();
            (void)share->canToggleSpotlightIndexing({12, 6, 0});
        }
    }
}
