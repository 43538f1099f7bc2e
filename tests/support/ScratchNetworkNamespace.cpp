/*
 * Creates and deletes a network namespace by running the ip tool, prefixing `-n <name>` to
 * commands meant for inside it.
 */
#include "support/ScratchNetworkNamespace.h"

#include <unistd.h>

#include "Platform/runtime/Process.h"

namespace testsupport {

namespace {

bool runIp(std::vector<std::string> arguments) {
    return platform::Process::run("/usr/sbin/ip", std::move(arguments)).succeeded();
}

} // namespace

ScratchNetworkNamespace::ScratchNetworkNamespace(const std::string& prefix)
    : name_(prefix + "-" + std::to_string(getpid())) {
    made_ = runIp({"netns", "add", name_});
}

ScratchNetworkNamespace::~ScratchNetworkNamespace() {
    // Deletes only what this object created: when the add failed, for instance because the name
    // was taken, the existing namespace stays.
    if (made_) {
        runIp({"netns", "delete", name_});
    }
}

bool ScratchNetworkNamespace::ip(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{"-n", name_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runIp(std::move(all));
}

} // namespace testsupport
