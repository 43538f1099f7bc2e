#pragma once
// A network namespace of the test's own, named after a prefix and the process, deleted with the
// object. Needs root; the caller skips otherwise.
#include <string>
#include <vector>

namespace testsupport {

class ScratchNetworkNamespace {
public:
    explicit ScratchNetworkNamespace(const std::string& prefix);
    ~ScratchNetworkNamespace();
    ScratchNetworkNamespace(const ScratchNetworkNamespace&) = delete;
    ScratchNetworkNamespace& operator=(const ScratchNetworkNamespace&) = delete;

    bool made() const { return made_; }
    const std::string& name() const { return name_; }
    // `ip -n <name> <arguments…>`; true when it succeeded.
    bool ip(const std::vector<std::string>& arguments) const;

private:
    std::string name_;
    bool made_ = false;
};

} // namespace testsupport
