/*
 * Reports the network as connected when the platform finds the default route usable.
 */
#include "Vessamont_Connect/Reachability.h"

#include "Platform/network/NetworkReachability.h"

namespace vessamont {

bool Reachability::isConnectedToNetwork() {
    return platform::NetworkReachability::isDefaultRouteUsable();
}

} // namespace vessamont
