/*
 * Answers sysctl lookups from maps, following the kernel's convention of returning 0, or -1 with
 * errno set. A name is first turned into keys, which then select the value, and each step has a
 * failure table that is consulted before the data. Names or keys that were not filled in fail with
 * ENOENT.
 */
#include "support/TableSysctlBackend.h"

#include <algorithm>
#include <cerrno>

namespace testsupport {

void TableSysctlBackend::addName(const std::string& name, Keys keys) { names_[name] = std::move(keys); }

void TableSysctlBackend::failName(const std::string& name, int errnoValue) { nameErrors_[name] = errnoValue; }

void TableSysctlBackend::setBytes(const Keys& keys, std::vector<std::byte> bytes) { values_[keys] = std::move(bytes); }

void TableSysctlBackend::setText(const Keys& keys, const std::string& text) {
    // One byte longer than the text: "arm" is stored as four bytes, the last zero.
    std::vector<std::byte> bytes(text.size() + 1, std::byte{0});
    std::memcpy(bytes.data(), text.data(), text.size());
    setBytes(keys, std::move(bytes));
}

void TableSysctlBackend::failRead(const Keys& keys, int errnoValue) { readErrors_[keys] = errnoValue; }

int TableSysctlBackend::read(std::span<const std::int32_t> keys, std::byte* buffer, std::size_t& size) const {
    const Keys key(keys.begin(), keys.end());
    if (const auto failure = readErrors_.find(key); failure != readErrors_.end()) {
        errno = failure->second;
        return -1;
    }
    const auto value = values_.find(key);
    if (value == values_.end()) {
        errno = ENOENT;
        return -1;
    }
    // A null buffer is a size query, which lets callers allocate before the second read.
    if (buffer == nullptr) {
        size = value->second.size();
        return 0;
    }
    // A short buffer fails whole: nothing is copied and `size` keeps the caller's value.
    if (size < value->second.size()) {
        errno = ENOMEM;
        return -1;
    }
    std::copy(value->second.begin(), value->second.end(), buffer);
    size = value->second.size();
    return 0;
}

int TableSysctlBackend::nameToKeys(const std::string& name, std::span<std::int32_t> keys, std::size_t& count) const {
    if (const auto failure = nameErrors_.find(name); failure != nameErrors_.end()) {
        errno = failure->second;
        return -1;
    }
    const auto found = names_.find(name);
    if (found == names_.end()) {
        errno = ENOENT;
        return -1;
    }
    // `count` is the capacity on entry and the used length on return; the keys must fit both it
    // and the span.
    if (found->second.size() > keys.size() || found->second.size() > count) {
        errno = ENOMEM;
        return -1;
    }
    std::copy(found->second.begin(), found->second.end(), keys.begin());
    count = found->second.size();
    return 0;
}

} // namespace testsupport
