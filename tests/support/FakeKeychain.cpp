#include "support/FakeKeychain.h"

#include <utility>

namespace testsupport {

void FakeKeychain::setAnswer(platform::KeychainAnswer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<std::string> FakeKeychain::queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

platform::KeychainAnswer FakeKeychain::findInternetPassword(const std::string& server) {
    std::lock_guard lock(mutex_);
    queries_.push_back(server);
    return answer_;
}

} // namespace testsupport
