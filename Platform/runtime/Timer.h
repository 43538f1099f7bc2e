#pragma once
// Run-loop timers. A Timer is the handle of one scheduled timer: invalidating or destroying the
// handle stops the timer; detach() leaves it scheduled without a handle (a timer nobody stops).
#include <memory>

namespace platform {

class Timer {
public:
    // The scheduled timer as a scheduler keeps it.
    class Scheduled {
    public:
        virtual ~Scheduled() = default;
        virtual void invalidate() = 0;
        virtual bool isValid() const = 0;
    };

    Timer() = default;
    explicit Timer(std::shared_ptr<Scheduled> scheduled);
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept; // stops the timer this handle held before
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    // Stops the timer: its callback does not start again. Safe from within the callback itself.
    void invalidate();
    // False once invalidated, once a one-shot timer has fired, and for an empty handle.
    bool isValid() const;
    // Lets the timer go on without this handle; the handle becomes empty.
    void detach();

private:
    std::shared_ptr<Scheduled> scheduled_;
};

} // namespace platform
