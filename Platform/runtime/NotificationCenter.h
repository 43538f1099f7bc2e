#pragma once
// In-process notification centre: observers by name and optional sender; a post is delivered
// synchronously on the posting thread. User-info values keep their own type (std::any).
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    const void* object = nullptr; // the sender's identity, compared by address
    UserInfo userInfo;
};

class NotificationCenter;

// Removing the observer when this handle dies keeps an observer from outliving its owner.
class Observation {
public:
    Observation() = default;
    Observation(std::weak_ptr<NotificationCenter> center, std::uint64_t id);
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation();
    void remove();
    bool active() const { return id_ != 0; }

private:
    std::weak_ptr<NotificationCenter> center_;
    std::uint64_t id_ = 0;
};

class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    using Handler = std::function<void(const Notification&)>;

    static std::shared_ptr<NotificationCenter> defaultCenter();
    static std::shared_ptr<NotificationCenter> make();

    // sender == nullptr observes every sender of that name; an empty name observes every name.
    [[nodiscard]] Observation addObserver(std::string name, const void* sender, Handler handler);
    void post(const std::string& name, const void* object = nullptr, UserInfo userInfo = {});
    void removeObserver(std::uint64_t id);

private:
    NotificationCenter() = default;
    struct Slot; // the handler and its delivery state, shared with deliveries in progress
    struct Entry {
        std::uint64_t id;
        std::string name;
        const void* sender;
        std::shared_ptr<Slot> slot;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

// Reads a typed user-info value; none when absent or of another type.
template <typename T>
const T* userInfoValue(const UserInfo& info, const std::string& key) {
    auto it = info.find(key);
    return it == info.end() ? nullptr : std::any_cast<T>(&it->second);
}

} // namespace platform
