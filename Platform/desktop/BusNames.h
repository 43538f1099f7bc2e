#pragma once
// Who holds a name on a D-Bus connection.
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace platform {

class BusNames {
public:
    // True when some peer owns `name` on `bus`; false also when the bus does not answer within 2 s.
    static bool hasOwner(GDBusConnection* bus, const std::string& name);
};

} // namespace platform
