#pragma once
// Stand-in for dispatch queues, groups and "after". The main queue posts into the GLib default
// main context, so its jobs run on the main thread while the main loop runs.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class QualityOfService { userInteractive, userInitiated, defaultQoS, utility, background };

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Job = std::function<void()>;
    virtual ~DispatchQueue() = default;

    // Runs the job later on this queue; returns at once.
    virtual void async(Job job) = 0;
    // Runs the job on this queue and waits for it. Never call on the queue itself.
    virtual void sync(Job job) = 0;
    virtual const std::string& label() const = 0;
    // True when the calling thread is currently running a job of this queue
    // (for the main queue: the calling thread is the main thread).
    virtual bool isCurrent() const = 0;

    // Runs the job on this queue once the delay has passed.
    void asyncAfter(std::chrono::milliseconds delay, Job job);

    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global(QualityOfService qos = QualityOfService::defaultQoS);
    // A new serial queue: its jobs run one after the other, in submission order.
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label,
                                                     QualityOfService qos = QualityOfService::defaultQoS);
    // True on the thread that owns the GLib default main context (the main thread).
    static bool isMainThread();
};

// A group of jobs: notify runs once every member has left; wait blocks with a time limit.
class DispatchGroup {
public:
    DispatchGroup();
    ~DispatchGroup();
    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    void enter();
    void leave();
    void async(const std::shared_ptr<DispatchQueue>& queue, DispatchQueue::Job job);
    void notify(const std::shared_ptr<DispatchQueue>& queue, DispatchQueue::Job job);
    // True when the group emptied before the timeout.
    bool wait(std::chrono::milliseconds timeout);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform
