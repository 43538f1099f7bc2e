#pragma once
// User defaults: typed values in a JSON file under $XDG_CONFIG_HOME/<bundle id>/, written
// atomically under an advisory lock shared with other processes. Registered fallbacks answer reads
// but are never written. Only content that does not parse is set aside as damaged; a file that
// cannot be read is kept, and the fallbacks answer until it can be.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class UserDefaults {
public:
    using Value = nlohmann::json; // text, Boolean, integer, list or dictionary

    // The application's defaults ($XDG_CONFIG_HOME, else ~/.config, /<bundle id>/defaults.json).
    static std::shared_ptr<UserDefaults> standard();
    // Defaults stored in the given file (tests build their own).
    explicit UserDefaults(std::string filePath);

    void registerDefaults(const nlohmann::json& fallbacks); // an object: key -> value

    std::optional<Value> object(const std::string& key) const;   // stored value, else fallback
    std::optional<std::string> string(const std::string& key) const; // only when a text
    bool boolean(const std::string& key) const;                    // false when absent / not Boolean
    long long integer(const std::string& key) const;               // 0 when absent / not a number
    std::optional<Value> array(const std::string& key) const;      // only when a list
    std::optional<Value> dictionary(const std::string& key) const; // only when a dictionary

    // The registered fallback of one key set to `value` (none: no fallback); returns the one before.
    std::optional<Value> replaceRegistered(const std::string& key, std::optional<Value> value);

    // Each returns true when the change is on disk (or nothing changed). False when the file could
    // not be read or written: then the stored value stays what it was, in memory and on disk.
    bool set(const std::string& key, Value value);
    bool remove(const std::string& key);
    // Atomic read-modify-write of one key: the function sees the stored value (not the fallback)
    // and returns the new one, or none to remove the key. No other change interleaves, from this
    // process or another (the file is read again under a lock beside it). The function is not
    // called when the file cannot be read.
    bool update(const std::string& key,
                const std::function<std::optional<Value>(const std::optional<Value>&)>& change);

    const std::string& filePath() const { return filePath_; }

private:
    // The stored values of one file, shared by every instance over that file in this process; it
    // reads the file again when someone else changed it on disk.
    struct Store;

    std::optional<Value> lookup(const std::string& key) const;

    std::string filePath_;
    std::shared_ptr<Store> store_;
    mutable std::mutex fallbacksMutex_;
    nlohmann::json fallbacks_ = nlohmann::json::object();
};

} // namespace platform
