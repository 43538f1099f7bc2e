// The coded records (share, network service, address) and a dotted quad given as text.
#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "KivoClientKit/IPAddress.h"
#include "KivoClientKit/NetworkService.h"
#include "KivoClientKit/Volume.h"

// Reads one input in two ways: first as address text, then as JSON for the three record decoders.
// Input that is not JSON ends after the first part, while an object also becomes a volume built
// directly from its members.
VESSAMONT_FUZZ_TARGET(records) {
    const std::string text(input);
    (void)kivo::IPAddress::validIpAddress(text);
    if (const auto address = kivo::IPAddress::make(text)) {
        (void)kivo::IPAddress::ipAddressFirstThreeOctets(text);
        (void)kivo::IPAddress::ipAddressFourthOctet(text);
    }
    // The final false makes a syntax error give a discarded value instead of an exception.
    const auto json = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
    if (json.is_discarded()) {
        return;
    }
    std::string error;
    if (const auto volume = kivo::Volume::decode(json, &error)) {
        (void)volume->encode();
    }
    if (const auto service = kivo::NetworkService::decode(json, &error)) {
        (void)service->description();
    }
    (void)kivo::IPAddress::decode(json, &error);
    if (json.is_object()) {
        kivo::AutoMountEntry entry;
        for (const auto& [key, value] : json.items()) {
            // get<std::string>() throws on other kinds, so {"a":"x","b":1} leaves only a in the
            // entry.
            if (value.is_string()) {
                entry[key] = value.get<std::string>();
            }
        }
        const kivo::Volume volume(entry);
        (void)volume.encode();
    }
}
