// A resolved service's TXT data as Avahi hands it over (the record's wire form: length-prefixed
// strings) and the browser decodes it. Promises: every key is printable ASCII without "=", and holds
// the value of the first string with that key; every string with such a key is in the record.
#include <avahi-common/strlst.h>

#include <map>
#include <string>
#include <string_view>

#include "FuzzTarget.h"
#include "Platform/network/AvahiNetService.h"

namespace {

bool validKey(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    for (const char c : key) {
        if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

} // namespace

VESSAMONT_FUZZ_TARGET(avahi_txt) {
    AvahiStringList* list = nullptr;
    if (avahi_string_list_parse(input.data(), input.size(), &list) != 0) {
        return;
    }
    const auto record = platform::AvahiNetService::txtRecordFrom(list);
    fuzzing::promise(record.has_value() == (list != nullptr), "a record without a list, or none with one");
    std::map<std::string, std::string> expected; // first string of each key, in the list's order
    for (AvahiStringList* item = list; item != nullptr; item = avahi_string_list_get_next(item)) {
        const std::string_view text(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                                    avahi_string_list_get_size(item));
        const auto equals = text.find('=');
        const std::string_view key = text.substr(0, equals);
        if (validKey(key)) {
            expected.try_emplace(std::string(key), equals == std::string_view::npos ? std::string()
                                                                                     : std::string(text.substr(equals + 1)));
        }
    }
    avahi_string_list_free(list);
    if (record) {
        for (const auto& [key, value] : *record) {
            fuzzing::promise(validKey(key) && key.find('=') == std::string::npos, "a key DNS-SD does not allow");
        }
        fuzzing::promise(*record == expected, "a record other than the first value of every key");
    }
}
