#pragma once
// Whether some network is up: the default route can be used right now. Tells nothing about a
// particular internet host answering.
namespace vessamont {

class Reachability {
public:
    Reachability() = delete;
    // Synchronous, any thread; every failure to find out counts as not connected.
    static bool isConnectedToNetwork();
};

} // namespace vessamont
