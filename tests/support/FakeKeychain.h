#pragma once
// A keychain double: answers every lookup with a set answer and records the servers asked for.
#include <mutex>
#include <string>
#include <vector>

#include "Platform/system/Keychain.h"

namespace testsupport {

class FakeKeychain : public platform::Keychain {
public:
    void setAnswer(platform::KeychainAnswer answer);
    std::vector<std::string> queries() const;

    platform::KeychainAnswer findInternetPassword(const std::string& server) override;

private:
    mutable std::mutex mutex_;
    platform::KeychainAnswer answer_;
    std::vector<std::string> queries_;
};

} // namespace testsupport
