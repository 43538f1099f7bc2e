#pragma once
// The two-namespace lab of tests/e2e/netns-lab for one test: A (client, its own NetworkManager on a
// private bus unless without it) and B (server at 172.27.12.250) on a veth pair; stopped and
// deleted with the object. Needs root: `skipReason()` says why it could not be made.
#include <optional>
#include <string>
#include <vector>

#include "Platform/runtime/Process.h"

namespace testsupport {

class NetworkLab {
public:
    struct Options {
        bool networkManager = true;
        bool dhcp = false;
    };
    explicit NetworkLab(Options options);
    NetworkLab() : NetworkLab(Options{}) {}
    ~NetworkLab();
    NetworkLab(const NetworkLab&) = delete;
    NetworkLab& operator=(const NetworkLab&) = delete;

    // Empty when the lab is up; else why it is not (the test skips with it).
    const std::string& skipReason() const { return skipReason_; }

    // Runs a program in A (as `uid` when given), standard output and error captured.
    platform::ProcessResult runInA(const std::vector<std::string>& command, std::optional<int> uid = std::nullopt) const;
    platform::ProcessResult runInB(const std::vector<std::string>& command) const;
    // One of the stand-ins, by tool name, in A.
    platform::ProcessResult tool(const std::string& name, const std::vector<std::string>& arguments,
                                 std::optional<int> uid = std::nullopt) const;
    // A script at `path` running the named stand-in in A (as `uid` when given): an engine under the
    // test root runs it.
    void installToolLink(const std::string& path, const std::string& name,
                         std::optional<int> uid = std::nullopt) const;

    void writeHosts(const std::string& text) const; // A's /etc/hosts
    // Gives A's end of the link an address (for labs without NetworkManager).
    bool addClientAddress(const std::string& cidr) const;
    // Starts tests/e2e/nas in B at 172.27.12.250 with the options; false (and a failure) if not up.
    bool startFileServer(const std::vector<std::string>& options);
    const std::string& folder() const { return folder_; }
    const std::string& vethA() const { return vethA_; }
    const std::string& vethB() const { return vethB_; }

    static std::string toolPath(const std::string& name);

private:
    std::string folder_;
    std::string vethA_;
    std::string vethB_;
    std::string skipReason_;
    bool up_ = false;
    bool fileServer_ = false;
};

} // namespace testsupport
