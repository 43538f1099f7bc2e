/*
 * Runs jobs on the main thread, on growing pools of worker threads and on serial queues that
 * borrow a pool worker while they have work. Main-queue jobs pass through one GLib source, so they
 * need a thread iterating the default main context. Delayed jobs wait on a timer thread that only
 * hands them to their queue when due. Waiting calls are built from async() plus a promise, except
 * where the calling thread may run the job itself. Jobs given to async() must handle their own
 * exceptions; only sync() carries them back to the caller.
 */
#include "Platform/runtime/Dispatch.h"

#include <glib.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Job = DispatchQueue::Job;
using Clock = std::chrono::steady_clock;

// The first call fixes the answer for good, so it has to come from the main thread. Being a
// function, it also works for an initialiser in another file that runs before the constant below.
const std::thread::id& mainThreadId() {
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}
// Captured during static initialisation, which runs on the main thread.
[[maybe_unused]] const bool mainThreadCaptured = (mainThreadId(), true);

// The queue whose job the calling thread is running, for isCurrent().
thread_local const DispatchQueue* currentQueue = nullptr;

// Workers are reused by different queues, so the old value must come back when a queue is done;
// otherwise isCurrent() would take later jobs on that thread for this queue's.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const DispatchQueue* queue) : previous_(currentQueue) { currentQueue = queue; }
    ~CurrentQueueScope() { currentQueue = previous_; }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    const DispatchQueue* previous_;
};

// Main-queue jobs wait here, in submission order, until the thread iterating the GLib default
// main context takes them, one per dispatch. One source lives for the whole process and may
// recurse, so jobs also run inside nested main loops. The hand-over goes through our own mutex
// (not only through GLib's), so the thread sanitizer sees it too.
class MainJobs {
public:
    static MainJobs& shared() {
        static auto* jobs = new MainJobs; // never destroyed: its source lives as long as the process
        return *jobs;
    }

    void post(Job job) {
        // The first post, from whichever thread, attaches the source; later ones only append.
        std::call_once(attached_, [] {
            static GSourceFuncs funcs{&MainJobs::prepare, &MainJobs::check, &MainJobs::dispatch, nullptr, nullptr,
                                      nullptr};
            GSource* source = g_source_new(&funcs, sizeof(GSource));
            g_source_set_priority(source, G_PRIORITY_DEFAULT);
            g_source_set_can_recurse(source, TRUE);
            g_source_attach(source, g_main_context_default());
            // The context holds its own reference since the attach, so the source lives on.
            g_source_unref(source);
        });
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        // The loop may be asleep in its poll without a time limit, as prepare() sets none; without
        // this call the job would wait for some unrelated event.
        g_main_context_wakeup(g_main_context_default());
    }

private:
    bool pending() {
        std::lock_guard lock(mutex_);
        return !jobs_.empty();
    }

    static gboolean prepare(GSource*, gint* timeout) {
        *timeout = -1;
        return shared().pending();
    }
    // Asked again after the poll, since a job may have arrived during it.
    static gboolean check(GSource*) { return shared().pending(); }
    static gboolean dispatch(GSource*, GSourceFunc, gpointer) {
        Job job;
        {
            std::lock_guard lock(shared().mutex_);
            // A nested main loop may have taken the job between check() and this dispatch.
            if (shared().jobs_.empty()) {
                return G_SOURCE_CONTINUE;
            }
            job = std::move(shared().jobs_.front());
            shared().jobs_.pop_front();
        }
        // Runs without the mutex, so the job can post further jobs or start a nested loop, both of
        // which take it.
        job();
        return G_SOURCE_CONTINUE;
    }

    std::once_flag attached_;
    std::mutex mutex_;
    std::deque<Job> jobs_;
};

// Runs a job elsewhere and waits for it; an exception thrown by the job reaches the caller.
void runAndWait(const std::function<void(Job)>& submit, Job job) {
    std::promise<void> done;
    auto finished = done.get_future();
    // The references to this function's locals hold because get() below returns only after the
    // promise is set.
    submit([&job, &done] {
        try {
            job();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

// A pool of worker threads that grows when every worker is busy, so a job that blocks never
// holds up the jobs queued behind it. Idle workers leave after a while.
class WorkerPool {
public:
    void submit(Job job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        // Compares queued jobs with waiting workers, because a notified worker still counts as
        // idle until it wakes. With 2 idle workers and 2 jobs already queued for them, a third
        // makes 3 > 2 and starts a thread. At the thread limit the job just waits its turn.
        if (jobs_.size() <= idle_ || threads_ >= kMaxThreads) {
            lock.unlock();
            wake_.notify_one();
            return;
        }
        // Counted under the lock before the thread exists, so submits running at the same time
        // respect the limit; a failed start takes it back.
        ++threads_;
        lock.unlock();
        try {
            std::thread([this] { work(); }).detach();
        } catch (const std::system_error& error) {
            std::fprintf(stderr, "Dispatch: cannot start a worker thread: %s\n", error.what());
            lock.lock();
            --threads_;
            // While other workers exist, one of them will reach the queued job, so the failure is
            // only logged. With none left the caller gets the exception.
            if (threads_ == 0) {
                lock.unlock();
                throw;
            }
        }
    }

private:
    static constexpr std::size_t kMaxThreads = 512;
    static constexpr std::chrono::seconds kIdleLifetime{10};

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!jobs_.empty()) {
                Job job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job();
                job = nullptr; // captured state goes before the lock is taken again
                lock.lock();
                continue;
            }
            ++idle_;
            const auto status = wake_.wait_for(lock, kIdleLifetime);
            --idle_;
            // A job may arrive just as the wait times out, and submit() then counted this worker
            // as idle. Leaving without looking at the queue could strand that job.
            if (status == std::cv_status::timeout && jobs_.empty()) {
                --threads_;
                return;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::size_t idle_ = 0;
    std::size_t threads_ = 0;
};

// One thread that hands delayed jobs to their queues when they are due.
class DelayedJobs {
public:
    void add(Clock::time_point due, std::shared_ptr<DispatchQueue> queue, Job job) {
        std::unique_lock lock(mutex_);
        // Entries with an equal due time keep the order in which they were added.
        pending_.emplace(due, Entry{std::move(queue), std::move(job)});
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        lock.unlock();
        // Needed for each new entry, as it may be due before the one the thread is waiting for.
        changed_.notify_one();
    }

private:
    struct Entry {
        std::shared_ptr<DispatchQueue> queue;
        Job job;
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (pending_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto due = pending_.begin()->first;
            if (Clock::now() < due) {
                // If a job due in 100 ms is added during a wait of 500 ms, the notification ends
                // the wait, the loop reads the new first entry and waits for that one.
                changed_.wait_until(lock, due);
                continue;
            }
            Entry entry = std::move(pending_.begin()->second);
            pending_.erase(pending_.begin());
            lock.unlock();
            entry.queue->async(std::move(entry.job));
            // Releases the queue before the lock is retaken; at the end of the loop body it would
            // happen under the mutex.
            entry = Entry{};
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, Entry> pending_;
    bool started_ = false;
};

DelayedJobs& delayedJobs() {
    // Never destroyed: its thread may still be waiting while the process exits.
    static auto* jobs = new DelayedJobs;
    return *jobs;
}

class MainQueue final : public DispatchQueue {
public:
    void async(Job job) override { MainJobs::shared().post(std::move(job)); }
    void sync(Job job) override {
        // The main thread cannot wait for a job that only it would run. Run directly, the job
        // overtakes those already queued.
        if (isMainThread()) {
            job();
            return;
        }
        // Returns only once the main loop has reached the job, so that loop must be running.
        runAndWait([this](Job j) { async(std::move(j)); }, std::move(job));
    }
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return isMainThread(); }

private:
    std::string label_ = "com.apple.main-thread";
};

class GlobalQueue final : public DispatchQueue {
public:
    explicit GlobalQueue(std::string label) : label_(std::move(label)) {}
    void async(Job job) override {
        // Jobs are taken in order but overlap on several workers, so they may finish in another
        // order. The raw pointer stays valid because globalQueue() never destroys its queues.
        pool_.submit([this, job = std::move(job)] {
            CurrentQueueScope scope(this);
            job();
        });
    }
    void sync(Job job) override {
        runAndWait([this](Job j) { async(std::move(j)); }, std::move(job));
    }
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return currentQueue == this; }
    WorkerPool& pool() { return pool_; }

private:
    std::string label_;
    WorkerPool pool_;
};

std::shared_ptr<GlobalQueue> globalQueue(QualityOfService qos) {
    // Never destroyed: worker threads may outlive static destruction at exit.
    static auto* queues = new std::array<std::shared_ptr<GlobalQueue>, 5>{
        std::make_shared<GlobalQueue>("com.apple.root.user-interactive-qos"),
        std::make_shared<GlobalQueue>("com.apple.root.user-initiated-qos"),
        std::make_shared<GlobalQueue>("com.apple.root.default-qos"),
        std::make_shared<GlobalQueue>("com.apple.root.utility-qos"),
        std::make_shared<GlobalQueue>("com.apple.root.background-qos"),
    };
    // The array must keep the order of the enumerators: utility has the value 3 and picks the
    // fourth queue.
    return (*queues)[static_cast<std::size_t>(qos)];
}

// Jobs run one at a time in submission order on the global pool of its quality of service. While
// jobs are pending, the drain running on the pool keeps the queue alive.
class SerialQueue final : public DispatchQueue {
public:
    SerialQueue(std::string label, QualityOfService qos) : label_(std::move(label)), qos_(qos) {}

    void async(Job job) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            // At most one drain exists at a time; a second would run jobs side by side and break
            // the order.
            if (draining_) {
                return;
            }
            draining_ = true;
        }
        // Requires a queue owned by a shared_ptr, as makeSerial() creates it.
        auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
        globalQueue(qos_)->pool().submit([self] { self->drain(); });
    }
    void sync(Job job) override {
        if (isCurrent()) {
            job(); // the queue is already held by this thread: waiting for itself would never end
            return;
        }
        // Two serial queues whose jobs call sync() on each other at the same time would both wait
        // forever.
        runAndWait([this](Job j) { async(std::move(j)); }, std::move(job));
    }
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return currentQueue == this; }

private:
    void drain() {
        CurrentQueueScope scope(this);
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex_);
                // The empty test and the reset share the lock with async(), so a new job is either
                // seen here or starts a fresh drain.
                if (jobs_.empty()) {
                    draining_ = false;
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::string label_;
    QualityOfService qos_;
    std::mutex mutex_;
    std::deque<Job> jobs_;
    bool draining_ = false;
};

} // namespace

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, Job job) {
    if (delay.count() <= 0) {
        async(std::move(job));
        return;
    }
    // The entry shares ownership of the queue, so a serial queue nobody else holds still runs its
    // delayed job.
    delayedJobs().add(Clock::now() + delay, shared_from_this(), std::move(job));
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(QualityOfService qos) { return globalQueue(qos); }

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label, QualityOfService qos) {
    return std::make_shared<SerialQueue>(std::move(label), qos);
}

bool DispatchQueue::isMainThread() { return std::this_thread::get_id() == mainThreadId(); }

// ---------------------------------------------------------------------------------------------

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable emptied;
    long members = 0;
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, Job>> notifications;

    // The last member to leave wakes the waiters and queues the notifications. With two members,
    // the first call lowers the count to 1 and returns; the second reaches 0.
    void leave() {
        std::vector<std::pair<std::shared_ptr<DispatchQueue>, Job>> due;
        {
            std::lock_guard lock(mutex);
            if (members == 0) {
                std::fprintf(stderr, "DispatchGroup: leave() without a matching enter()\n");
                return;
            }
            if (--members > 0) {
                return;
            }
            // Emptying the list makes each notification run once, even if the group is entered
            // again, and lets the jobs be queued without holding the mutex.
            due.swap(notifications);
        }
        emptied.notify_all();
        for (auto& [queue, job] : due) {
            queue->async(std::move(job));
        }
    }
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}
DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->members;
}

void DispatchGroup::leave() { state_->leave(); }

void DispatchGroup::async(const std::shared_ptr<DispatchQueue>& queue, DispatchQueue::Job job) {
    // Entering first keeps a notify() or wait() that follows at once from finding the group empty,
    // and a fast job from leaving before it was counted.
    enter();
    // The job shares the state, so the group object may be destroyed before the job ends.
    queue->async([state = state_, job = std::move(job)] {
        job();
        state->leave();
    });
}

// An empty group queues the job immediately; otherwise the last leave() does.
void DispatchGroup::notify(const std::shared_ptr<DispatchQueue>& queue, DispatchQueue::Job job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->members > 0) {
            state_->notifications.emplace_back(queue, std::move(job));
            return;
        }
    }
    queue->async(std::move(job));
}

bool DispatchGroup::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    // A group with no members returns true without waiting. Called on the main thread, this holds
    // up members queued there, so it would run into the timeout.
    return state_->emptied.wait_for(lock, timeout, [this] { return state_->members == 0; });
}

} // namespace platform
