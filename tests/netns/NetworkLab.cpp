/*
 * Builds a pair of network namespaces for one test by driving two shell scripts, and takes them
 * down again with the object. The constructor makes a temporary folder, has the lab script bring
 * the namespaces up in it and reads the link names from the lab.env found there. Commands for
 * either side then go through the same script, which is handed the folder to find its lab. The
 * flags up_ and fileServer_ and the folder name record how far the set-up got, and the destructor
 * undoes just that much.
 */
#include "NetworkLab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/runtime/FileManager.h"
#include "Platform/system/ShellQuote.h"
#include "support/TestEnvironment.h"

namespace testsupport {
namespace {

const std::string kLabScript = std::string(VESSAMONT_SOURCE_DIR) + "/tests/e2e/netns-lab";
const std::string kNasScript = std::string(VESSAMONT_SOURCE_DIR) + "/tests/e2e/nas";

// Looks in four fixed folders and not in PATH, so the answer does not depend on the environment
// the tests are started with.
bool onPath(const std::string& program) {
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        if (::access((std::string(folder) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// The first element is the program and the rest its arguments, so the command must not be empty.
// Standard error is captured too, for the failure messages.
platform::ProcessResult runCaptured(const std::vector<std::string>& command) {
    platform::ProcessOptions options;
    options.captureError = true;
    return platform::Process::runWithOptions(command.front(),
                                             std::vector<std::string>(command.begin() + 1, command.end()), options);
}

} // namespace

// Each early return sets skipReason_, which tests must check before they use the lab. Returns
// ahead of the script leave up_ false, so the destructor does not try to take down a lab that was
// never started.
NetworkLab::NetworkLab(Options options) {
    if (::geteuid() != 0) {
        skipReason_ = "the namespace tests need root";
        return;
    }
    // The whole list is required whatever the options: a lab without NetworkManager is skipped too
    // when that program is not installed.
    for (const char* program : {"ip", "unshare", "setpriv", "dnsmasq", "NetworkManager", "dbus-daemon", "gdbus"}) {
        if (!onPath(program)) {
            skipReason_ = std::string(program) + " is not installed";
            return;
        }
    }
    // Outside the test's private folder: users the tests switch to reach the lab's bus socket.
    std::string pattern = "/tmp/vessamont-lab-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        skipReason_ = "no temporary folder";
        return;
    }
    // Set only once the folder exists, since the destructor deletes whatever this names. mkdtemp
    // creates it with mode 0700, hence the chmod that follows.
    folder_ = pattern;
    ::chmod(folder_.c_str(), 0755);
    std::vector<std::string> command = {"/bin/bash", kLabScript, "up", folder_};
    if (!options.networkManager) {
        command.push_back("--no-nm");
    }
    if (options.dhcp) {
        command.push_back("--dhcp");
    }
    const auto result = runCaptured(command);
    up_ = true; // whatever was made is taken down
    // A script that fails on a machine with all the programs is a test failure, not just a skip:
    // both are recorded, with NetworkManager's log if there is one.
    if (!result.succeeded()) {
        ADD_FAILURE() << "netns-lab up failed: " << result.errorOutput
                      << platform::FileManager::readBytes(folder_ + "/nm/log").value_or("");
        skipReason_ = "the lab did not come up";
        return;
    }
    const auto env = platform::FileManager::readUtf8(folder_ + "/lab.env").value_or("");
    // For LAB_VETH_A in "LAB_VETH_A=va0\n" the match is at 0, the value starts at 11 and the line
    // ends at 14, which leaves 14 - 0 - 10 - 1 = 3 characters, "va0". A key that is not there
    // gives an empty string.
    auto value = [&env](const std::string& key) {
        const auto at = env.find(key + "=");
        return at == std::string::npos ? std::string()
                                       : env.substr(at + key.size() + 1, env.find('\n', at) - at - key.size() - 1);
    };
    vethA_ = value("LAB_VETH_A");
    vethB_ = value("LAB_VETH_B");
}

// The order matters: the file server runs inside B and is stopped while B still exists, and the
// folder goes last because both scripts are given paths in it. The error_code overload keeps a
// failed removal from throwing out of the destructor.
NetworkLab::~NetworkLab() {
    if (fileServer_) {
        runCaptured({"/bin/bash", kNasScript, "stop", folder_ + "/nas"});
    }
    if (up_) {
        runCaptured({"/bin/bash", kLabScript, "down", folder_});
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// The script's own --as option has to come before the command; after it, the program would receive
// it as an argument.
platform::ProcessResult NetworkLab::runInA(const std::vector<std::string>& command, std::optional<int> uid) const {
    std::vector<std::string> full = {"/bin/bash", kLabScript, "exec", folder_};
    if (uid) {
        full.insert(full.end(), {"--as", std::to_string(*uid)});
    }
    full.insert(full.end(), command.begin(), command.end());
    return runCaptured(full);
}

platform::ProcessResult NetworkLab::runInB(const std::vector<std::string>& command) const {
    std::vector<std::string> full = {"/bin/bash", kLabScript, "exec-b", folder_};
    full.insert(full.end(), command.begin(), command.end());
    return runCaptured(full);
}

std::string NetworkLab::toolPath(const std::string& name) { return std::string(VESSAMONT_SYSTEM_TOOLS_DIR) + "/" + name; }

platform::ProcessResult NetworkLab::tool(const std::string& name, const std::vector<std::string>& arguments,
                                         std::optional<int> uid) const {
    std::vector<std::string> command = {toolPath(name)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runInA(command, uid);
}

// Writes a small shell script, as a symbolic link could not enter the namespace. The lab's folder
// is fixed in its text, so it works only as long as this lab is up. "$@" hands the caller's
// arguments on unsplit, which keeps names with spaces whole.
void NetworkLab::installToolLink(const std::string& path, const std::string& name, std::optional<int> uid) const {
    // Carries its own leading space, so that the command line is well formed with and without it.
    const std::string as = uid ? " --as " + std::to_string(*uid) : std::string();
    TestEnvironment::writeFile(path, "#!/bin/sh\nexec /bin/bash " + platform::ShellQuote::quote(kLabScript) +
                                         " exec " + platform::ShellQuote::quote(folder_) + as + " " +
                                         platform::ShellQuote::quote(toolPath(name)) + " \"$@\"\n");
    ::chmod(path.c_str(), 0755);
}

// The link is not set up if the address was refused, for instance because it is already there.
bool NetworkLab::addClientAddress(const std::string& cidr) const {
    return runInA({"ip", "addr", "add", cidr, "dev", vethA_}).succeeded() &&
           runInA({"ip", "link", "set", vethA_, "up"}).succeeded();
}

bool NetworkLab::startFileServer(const std::vector<std::string>& options) {
    std::string netns;
    const auto env = platform::FileManager::readUtf8(folder_ + "/lab.env").value_or("");
    if (const auto at = env.find("LAB_B="); at != std::string::npos) {
        // 6 is the length of "LAB_B=": the rest of that line is the name of B's namespace.
        netns = env.substr(at + 6, env.find('\n', at) - at - 6);
    }
    std::vector<std::string> command = {"/bin/bash", kNasScript, "start", folder_ + "/nas", netns, "172.27.12.250"};
    command.insert(command.end(), options.begin(), options.end());
    std::filesystem::create_directories(folder_ + "/nas");
    // Set before the script runs, so that a server that came up only in part is stopped as well.
    fileServer_ = true;
    const auto result = runCaptured(command);
    if (!result.succeeded()) {
        ADD_FAILURE() << "nas start failed: " << result.errorOutput;
        return false;
    }
    return true;
}

// Replaces the whole file, so callers repeat the localhost line. The temporary stream closes at
// the end of the statement, and the next command already sees the text.
void NetworkLab::writeHosts(const std::string& text) const {
    std::ofstream(folder_ + "/etc/hosts", std::ios::trunc) << text;
}

} // namespace testsupport
