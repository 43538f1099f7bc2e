#pragma once
// One reason to keep the popover open against outside clicks (an administrator prompt may come, a
// long task runs). Holds are counted, so one task ending never reopens outside-click closing under
// another's. A hold releases once: when release() is called or when it goes away. Move-only; any
// thread.
#include <atomic>
#include <memory>

namespace vessamont {

class OutsideClickHold {
public:
    using Count = std::atomic<int>;

    OutsideClickHold() = default; // holds nothing
    // Takes one hold on the count.
    explicit OutsideClickHold(std::shared_ptr<Count> count);
    ~OutsideClickHold();
    OutsideClickHold(OutsideClickHold&& other) noexcept;
    OutsideClickHold& operator=(OutsideClickHold&& other) noexcept;
    OutsideClickHold(const OutsideClickHold&) = delete;
    OutsideClickHold& operator=(const OutsideClickHold&) = delete;

    void release();
    bool isHeld() const { return count_ != nullptr; }

private:
    std::shared_ptr<Count> count_;
};

} // namespace vessamont
