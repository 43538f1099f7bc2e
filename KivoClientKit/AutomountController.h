#pragma once
// Reader and writer of the stored automount list ("automounts" in the user defaults): the shares
// mounted again when the application starts. Every change is one atomic read-modify-write of the
// list, so concurrent changes through the same defaults never lose an update.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoClientKit/Volume.h"
#include "Platform/runtime/UserDefaults.h"

namespace kivo {

class AutomountController {
public:
    explicit AutomountController(
        std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standard());

    // The stored entries as records, in stored order; none when nothing is stored or the value is
    // not a list. Elements that are not text-to-text dictionaries are skipped (logged); a stored
    // empty list gives an empty list.
    std::optional<std::vector<std::shared_ptr<Volume>>> autoMounts() const;
    // Appends the share's entry (no duplicate check); a missing value or one that is not a list is
    // replaced by a list of this one entry. Unreadable elements are kept.
    void addAutomount(const Volume& volume);
    // Rewrites the list without the entries equal to the share, keeping unreadable elements; leaves
    // a missing value or one that is not a list untouched.
    void removeAutomount(const Volume& volume);

private:
    const std::string automountRootNodeKey_ = "automounts";
    std::shared_ptr<platform::UserDefaults> defaults_;
};

} // namespace kivo
