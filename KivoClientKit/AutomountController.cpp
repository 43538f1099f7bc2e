#include "KivoClientKit/AutomountController.h"

#include <utility>

#include "KivoClientKit/Logger.h"

namespace kivo {
namespace {

using Value = platform::UserDefaults::Value;

// One stored element as an automount entry; none unless it is a dictionary of texts.
std::optional<AutoMountEntry> entryOf(const Value& element) {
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
    return entry;
}

} // namespace

AutomountController::AutomountController(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

std::optional<std::vector<std::shared_ptr<Volume>>> AutomountController::autoMounts() const {
    const auto stored = defaults_->object(automountRootNodeKey_);
    if (!stored || !stored->is_array()) {
        return std::nullopt;
    }
    // An element that cannot be read is skipped: the others still count.
    std::vector<std::shared_ptr<Volume>> volumes;
    for (const Value& element : *stored) {
        if (const auto entry = entryOf(element)) {
            volumes.push_back(std::make_shared<Volume>(*entry));
        } else {
            Logger::shared().addTextToLogFile(std::string(
                "AutomountController: skipping an automount entry that is not a dictionary of texts"));
        }
    }
    return volumes;
}

void AutomountController::addAutomount(const Volume& volume) {
    const Value entry(volume.autoMountSettings());
    // One read-modify-write: a change made meanwhile by another writer is never overwritten.
    defaults_->update(automountRootNodeKey_, [&entry](const std::optional<Value>& stored) -> std::optional<Value> {
        if (!stored || !stored->is_array()) {
            return Value::array({entry});
        }
        Value list = *stored; // elements that cannot be read stay as they are
        list.push_back(entry);
        return list;
    });
}

void AutomountController::removeAutomount(const Volume& volume) {
    // A private copy of the share's identity, so no other record's lock is taken inside the update.
    const Volume share(volume.autoMountSettings());
    defaults_->update(automountRootNodeKey_, [&share](const std::optional<Value>& stored) -> std::optional<Value> {
        if (!stored || !stored->is_array()) {
            return stored; // nothing stored, or a value of another form: left as it is
        }
        Value kept = Value::array();
        for (const Value& element : *stored) {
            const auto entry = entryOf(element);
            if (!entry) {
                kept.push_back(element); // not ours to judge: kept
                continue;
            }
            const Volume record(*entry);
            if (!share.isEqual(&record)) {
                kept.push_back(Value(record.autoMountSettings()));
            }
        }
        return kept;
    });
}

} // namespace kivo
