/*
 * Converts an automount entry between stored JSON, a map of texts and a typed value:
 * textDictionary checks the JSON, parse fills the fields, and dictionary writes them back under
 * the same keys, so other keys are lost on a round trip.
 */
#include "Vessamont_Connect/shares/AutoMountShare.h"

namespace vessamont {

AutoMountShare AutoMountShare::parse(const Dictionary& dictionary) {
    AutoMountShare entry;
    if (const auto it = dictionary.find(amShareNameKey); it != dictionary.end()) {
        entry.name_ = it->second;
    }
    if (const auto it = dictionary.find(amPathKey); it != dictionary.end()) {
        entry.mountPath_ = it->second;
    }
    if (const auto it = dictionary.find(amConnectionTypeKey); it != dictionary.end()) {
        entry.connectionType_ = it->second;
    }
    return entry;
}

std::optional<AutoMountShare::Dictionary> AutoMountShare::textDictionary(const nlohmann::json& element) {
    if (!element.is_object()) {
        return std::nullopt;
    }
    Dictionary dictionary;
    for (const auto& [key, value] : element.items()) {
        // One non-text value rejects the whole element: {"amPath": 5} gives none, while an empty
        // object gives an empty dictionary.
        if (!value.is_string()) {
            return std::nullopt;
        }
        dictionary.emplace(key, value.get<std::string>());
    }
    return dictionary;
}

AutoMountShare::Dictionary AutoMountShare::dictionary() const {
    return {{amShareNameKey, name_}, {amPathKey, mountPath_}, {amConnectionTypeKey, connectionType_}};
}

} // namespace vessamont
