#include "KivoClientKit/AutomountController.h"

#include <utility>

namespace kivo {
namespace {

using Value = platform::UserDefaults::Value;

// The stored value as automount entries; none unless it is a list of text-to-text dictionaries.
std::optional<std::vector<AutoMountEntry>> entriesOf(const std::optional<Value>& stored) {
    if (!stored || !stored->is_array()) {
        return std::nullopt;
    }
    std::vector<AutoMountEntry> entries;
    entries.reserve(stored->size());
    for (const Value& element : *stored) {
        if (!element.is_object()) {
            return std::nullopt;
        }
        AutoMountEntry entry;
        for (const auto& [key, value] : element.items()) {
            if (!value.is_string()) {
                return std::nullopt;
            }
            entry.emplace(key, value.get<std::string>());
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

Value valueOf(const std::vector<AutoMountEntry>& entries) {
    Value list = Value::array();
    for (const AutoMountEntry& entry : entries) {
        list.push_back(Value(entry));
    }
    return list;
}

} // namespace

AutomountController::AutomountController(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

std::optional<std::vector<std::shared_ptr<Volume>>> AutomountController::autoMounts() const {
    const auto entries = entriesOf(defaults_->object(automountRootNodeKey_));
    if (!entries) {
        return std::nullopt;
    }
    std::vector<std::shared_ptr<Volume>> volumes;
    volumes.reserve(entries->size());
    for (const AutoMountEntry& entry : *entries) {
        volumes.push_back(std::make_shared<Volume>(entry));
    }
    return volumes;
}

void AutomountController::addAutomount(const Volume& volume) {
    const Value entry(volume.autoMountSettings());
    // One read-modify-write: a change made meanwhile by another writer is never overwritten.
    defaults_->update(automountRootNodeKey_, [&entry](const std::optional<Value>& stored) -> std::optional<Value> {
        if (!entriesOf(stored)) {
            return Value::array({entry});
        }
        Value list = *stored;
        list.push_back(entry);
        return list;
    });
}

void AutomountController::removeAutomount(const Volume& volume) {
    // A private copy of the share's identity, so no other record's lock is taken inside the update.
    const Volume share(volume.autoMountSettings());
    defaults_->update(automountRootNodeKey_, [&share](const std::optional<Value>& stored) -> std::optional<Value> {
        const auto entries = entriesOf(stored);
        if (!entries) {
            return stored; // nothing stored, or a value of another form: left as it is
        }
        std::vector<AutoMountEntry> kept;
        for (const AutoMountEntry& entry : *entries) {
            const Volume record(entry);
            if (!share.isEqual(&record)) {
                kept.push_back(record.autoMountSettings());
            }
        }
        return valueOf(kept);
    });
}

} // namespace kivo
