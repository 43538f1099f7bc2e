/*
 * Asks the platform about the default route afresh on each call, caching nothing.
 */
#include "Vessamont_Connect/shell/Reachability.h"

#include "Platform/network/NetworkReachability.h"

namespace vessamont {

bool Reachability::isConnectedToNetwork() {
    return platform::NetworkReachability::isDefaultRouteUsable();
}

} // namespace vessamont
