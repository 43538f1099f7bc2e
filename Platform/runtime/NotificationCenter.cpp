/*
 * Registers handlers by name and sender and calls the matching ones on the thread that posts. Each
 * entry shares a Slot with the posts that picked it; a post copies the matching slots under the
 * centre's mutex and calls the handlers after releasing it. Removal takes the entry out of the
 * list first, then waits on the slot. The centre's mutex and a slot's mutex are not held together,
 * and an Observation ties the removal to its own lifetime.
 */
#include "Platform/runtime/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <utility>
#include <thread>

namespace platform {

// Deliveries run without the centre's lock, so a handler may post, add or remove observers. The
// slot counts the deliveries in progress so that removal can wait for those on other threads:
// once removeObserver() returns, the handler is never called again.
struct NotificationCenter::Slot {
    explicit Slot(Handler h) : handler(std::move(h)) {}

    const Handler handler;
    std::mutex mutex;
    std::condition_variable idle;
    bool removed = false;
    // One element per delivery in progress; a thread appears twice when a handler posts and is
    // itself reached again.
    std::vector<std::thread::id> delivering;

    // The check and the registration share one lock, so a removal either sees this delivery and
    // waits for it, or has already set removed and stops it.
    bool begin() {
        std::lock_guard lock(mutex);
        if (removed) {
            return false;
        }
        delivering.push_back(std::this_thread::get_id());
        return true;
    }

    void end() {
        {
            std::lock_guard lock(mutex);
            // Erases a single occurrence, so an outer delivery on the same thread stays counted.
            delivering.erase(std::find(delivering.begin(), delivering.end(), std::this_thread::get_id()));
        }
        idle.notify_all();
    }

    void remove() {
        const auto self = std::this_thread::get_id();
        std::unique_lock lock(mutex);
        // Set before waiting, so no new delivery can begin and prolong the wait.
        removed = true;
        // A handler that removes itself is still on this thread's stack: wait only for others.
        idle.wait(lock, [&] {
            return std::all_of(delivering.begin(), delivering.end(), [&](const auto& id) { return id == self; });
        });
    }
};

Observation::Observation(std::weak_ptr<NotificationCenter> center, std::uint64_t id)
    : center_(std::move(center)), id_(id) {}

// Zeroing the source's id makes it inactive, so its destructor does not remove the observer that
// moved here.
Observation::Observation(Observation&& other) noexcept
    : center_(std::move(other.center_)), id_(std::exchange(other.id_, 0)) {}

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // The observer held so far is removed first; overwriting its id would leave it registered
        // with no handle.
        remove();
        center_ = std::move(other.center_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Observation::~Observation() { remove(); }

void Observation::remove() {
    // 0 marks an inactive handle; the centre's ids start at 1. This also makes a second call
    // harmless.
    if (id_ == 0) {
        return;
    }
    if (auto center = center_.lock()) {
        center->removeObserver(id_);
    }
    id_ = 0;
    center_.reset();
}

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
    // Never destroyed: workers post to it while the process exits.
    static const auto* const center = new std::shared_ptr<NotificationCenter>(make());
    return *center;
}

std::shared_ptr<NotificationCenter> NotificationCenter::make() {
    // make_shared cannot reach the private constructor. Shared ownership is needed because
    // addObserver calls weak_from_this().
    return std::shared_ptr<NotificationCenter>(new NotificationCenter());
}

Observation NotificationCenter::addObserver(std::string name, const void* sender, Handler handler) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    entries_.push_back(Entry{id, std::move(name), sender, std::make_shared<Slot>(std::move(handler))});
    return Observation(weak_from_this(), id);
}

void NotificationCenter::post(const std::string& name, const void* object, UserInfo userInfo) {
    const Notification notification{name, object, std::move(userInfo)};
    std::vector<std::shared_ptr<Slot>> receivers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            // Receivers are fixed here, in order of registration. An observer added by a handler
            // misses this post, while one removed meanwhile is skipped by begin().
            if ((entry.name.empty() || entry.name == name) && (entry.sender == nullptr || entry.sender == object)) {
                receivers.push_back(entry.slot);
            }
        }
    }
    for (const auto& slot : receivers) {
        if (!slot->begin()) {
            continue;
        }
        // Calls end() even if the handler throws; otherwise a removal on another thread would wait
        // forever.
        struct End {
            Slot& slot;
            ~End() { slot.end(); }
        } end{*slot};
        // Calling an empty std::function would throw.
        if (slot->handler) {
            slot->handler(notification);
        }
    }
}

void NotificationCenter::removeObserver(std::uint64_t id) {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end()) {
            return;
        }
        // The slot is taken out so that the wait happens after mutex_ is released: the handler
        // being waited for may need that mutex to post or add.
        slot = std::move(it->slot);
        entries_.erase(it);
    }
    slot->remove();
}

} // namespace platform
