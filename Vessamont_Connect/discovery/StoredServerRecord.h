#pragma once
// The connection record kept per server in the user defaults, under the server's serial number
// itself (so stored settings keep their layout). Only a serial that is valid and is none of the
// keys the application uses for its own settings ever names a record, so no serial can reach
// another setting.
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/runtime/UserDefaults.h"

namespace vessamont {

class StoredServerRecord {
public:
    // The keys of the application's own settings.
    static const std::set<std::string>& settingsKeys();
    static bool isUsableKey(const std::string& serial);

    // The record under the serial: a dictionary, or none.
    static std::optional<nlohmann::json> read(const platform::UserDefaults& defaults, const std::string& serial);
    // Stores the record unless a dictionary is stored under the serial already; the test and the
    // write are one change of the defaults. True when this call stored it.
    static bool storeOnce(platform::UserDefaults& defaults, const std::string& serial, const nlohmann::json& record);
    static void remove(platform::UserDefaults& defaults, const std::string& serial);
};

} // namespace vessamont
