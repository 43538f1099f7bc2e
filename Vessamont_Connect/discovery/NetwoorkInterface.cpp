/*
 * Copies one interface of the system's listing into a plain record and renders that record as JSON
 * or as a line of text. The constructor takes over the optional parts that are present and does
 * not touch ipv4, ipv6 or subnetMask, so these keep their initial values until other code fills
 * them. Both renderings include those three fields as well.
 */
#include "Vessamont_Connect/discovery/NetwoorkInterface.h"

#include <iostream>

#include "Platform/runtime/PrintableText.h"

namespace vessamont {

NetwoorkInterface::NetwoorkInterface(const platform::NetworkInterfaceList::Interface& interface) {
    name = interface.bsdName;
    if (interface.localizedDisplayName) {
        localizedDisplayName = *interface.localizedDisplayName;
    }
    if (interface.interfaceType) {
        interfaceType = *interface.interfaceType;
    }
    if (interface.hardwareAddress) {
        hardwareAddress = *interface.hardwareAddress;
    }
    // The three MTU values arrive together or not at all, so they are either all copied or all
    // left at 0.
    if (interface.mtu) {
        mtuCur = interface.mtu->current;
        mtuMin = interface.mtu->minimum;
        mtuMax = interface.mtu->maximum;
    }
    if (interface.mediaSubType) {
        mediaSubType = *interface.mediaSubType;
    }
    // A diagnostic that nothing reads; the description holds no secrets.
    if (interface.eapolConfiguration) {
        std::cout << "extConf: " << " " << *interface.eapolConfiguration << std::endl;
    }
}

nlohmann::json NetwoorkInterface::dictionary() const {
    // nlohmann::json sorts object keys by default, so the order written here does not show in the
    // output.
    return nlohmann::json{
        {"name", name},
        {"localizedDisplayName", localizedDisplayName},
        {"interfaceType", interfaceType},
        {"hardwareAddress", hardwareAddress},
        {"mtuMax", mtuMax},
        {"mtuMin", mtuMin},
        {"mtuCur", mtuCur},
        {"mediaSubType", mediaSubType},
        {"ipv4", ipv4},
        {"ipv6", ipv6},
        {"subnetMask", subnetMask},
    };
}

std::string NetwoorkInterface::description() const {
    // Two items a and b give ["a", "b"], and an empty list gives []. Quotes inside an item are not
    // escaped.
    auto list = [](const std::vector<std::string>& items) {
        std::string text = "[";
        for (std::size_t i = 0; i < items.size(); ++i) {
            text += (i == 0 ? "\"" : ", \"") + items[i] + "\"";
        }
        return text + "]";
    };
    // Escaping the finished text covers each field and list item in one pass.
    return platform::PrintableText::escapeControlCharacters(
        "NetwoorkInterface(name: " + name + ", localizedDisplayName: " + localizedDisplayName +
        ", interfaceType: " + interfaceType + ", hardwareAddress: " + hardwareAddress +
        ", mtuMax: " + std::to_string(mtuMax) + ", mtuMin: " + std::to_string(mtuMin) +
        ", mtuCur: " + std::to_string(mtuCur) + ", mediaSubType: " + mediaSubType + ", ipv4: " + list(ipv4) +
        ", ipv6: " + list(ipv6) + ", subnetMask: " + subnetMask + ")");
}

} // namespace vessamont
