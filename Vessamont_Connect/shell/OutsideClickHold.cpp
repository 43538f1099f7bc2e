/*
 * Keeps a shared counter raised by one while a hold lasts; a non-null pointer means this hold
 * still owes its decrement.
 */
#include "Vessamont_Connect/shell/OutsideClickHold.h"

#include <utility>

namespace vessamont {

OutsideClickHold::OutsideClickHold(std::shared_ptr<Count> count) : count_(std::move(count)) {
    if (count_) {
        count_->fetch_add(1);
    }
}

OutsideClickHold::~OutsideClickHold() {
    release();
}

OutsideClickHold::OutsideClickHold(OutsideClickHold&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}

OutsideClickHold& OutsideClickHold::operator=(OutsideClickHold&& other) noexcept {
    if (this != &other) {
        release();
        count_ = std::exchange(other.count_, nullptr);
    }
    return *this;
}

void OutsideClickHold::release() {
    // The pointer is emptied first, so a second release, or the destructor after one, subtracts
    // nothing.
    if (auto count = std::exchange(count_, nullptr)) {
        count->fetch_sub(1);
    }
}

} // namespace vessamont
