#pragma once
// An interface's 802.1X ("EAPOL") configuration: the 802-1x setting of the NetworkManager profile
// active on it. Secrets never appear: NetworkManager's settings call sends none, and a key is shown
// only when libnm knows it as a property that is not flagged secret (so a key unknown to this
// libnm, which might be a secret, is left out too).
#include <memory>
#include <optional>
#include <string>

typedef struct _GVariant GVariant;
typedef struct _GDBusConnection GDBusConnection;

namespace platform {

class EapolConfiguration {
public:
    // A connection of its own to the system bus, closed with the object (the shared one would end
    // the process when that bus goes). Without a bus every answer is none.
    EapolConfiguration();

    // The configuration's description, or none when no profile is active on the interface, the
    // profile has no 802-1x setting, or NetworkManager does not run. Synchronous; each bus call is
    // bounded, and NetworkManager is never started for it.
    std::optional<std::string> copyDescription(const std::string& interfaceName) const;

    // One line, "{key = value; …}" in key order, of the 802-1x setting in a profile's settings as
    // NetworkManager sends them (a{sa{sv}}); none without that setting.
    static std::optional<std::string> describe(GVariant* connectionSettings);

private:
    struct BusRelease {
        void operator()(GDBusConnection* bus) const;
    };
    std::unique_ptr<GDBusConnection, BusRelease> bus_;
};

} // namespace platform
