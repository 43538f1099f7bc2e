#pragma once
// Distributed notifications between programs of the same user: a signal on the D-Bus session bus,
// sent from object path kObjectPath, interface kInterface, member kMember with the arguments
// (name, object). Without a session bus nothing is sent.
#include <string>

namespace platform {

class DistributedNotificationCenter {
public:
    static constexpr const char* kObjectPath = "/com/vessamont/DistributedNotificationCenter";
    static constexpr const char* kInterface = "com.vessamont.DistributedNotificationCenter";
    static constexpr const char* kMember = "Notification";

    static DistributedNotificationCenter& defaultCenter();

    // Sends at once (flushed before returning); true when the bus took the signal.
    bool post(const std::string& name, const std::string& object);
};

} // namespace platform
