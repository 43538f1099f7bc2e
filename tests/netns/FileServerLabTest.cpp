// smbutil and showmount against a real file server (smbd, nmbd, rpcbind, Ganesha) in namespace B.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "NetworkLab.h"

namespace {

using testsupport::NetworkLab;

#define SKIP_WITHOUT_LAB(lab)                                                                                \
    if (!(lab).skipReason().empty()) {                                                                      \
        GTEST_SKIP() << (lab).skipReason();                                                                 \
    }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto end = text.find('\n', from);
        out.push_back(text.substr(from, end - from));
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

std::string trimmedRight(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The processes whose command line names something under `folder`.
std::vector<std::string> processesUnder(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string line;
        for (std::string argument; std::getline(in, argument, '\0');) {
            line += argument + " ";
        }
        if (line.find(folder + "/") != std::string::npos) {
            found.push_back(entry.path().filename().string() + " " + line);
        }
    }
    return found;
}

} // namespace

TEST(FileServerLab, SmbSharesStatusAndNfsExportsInTheTargetsLayout) {
    auto owned = std::make_unique<NetworkLab>(NetworkLab::Options{.networkManager = false});
    NetworkLab& lab = *owned;
    SKIP_WITHOUT_LAB(lab);
    ASSERT_TRUE(lab.addClientAddress("172.27.12.25/24"));
    ASSERT_TRUE(lab.startFileServer({"--smb", "media", "--smb", "Time Machine", "--nfs", "/mnt/tank/media"}));
    lab.writeHosts("127.0.0.1\tlocalhost\n172.27.12.250\tsmbshare fennestra\n");

    // The guest listing: the text before the "Type" column is the whole name, spaces and all.
    const auto view = lab.tool("smbutil", {"view", "-g", "//@smbshare"});
    ASSERT_EQ(view.exitStatus, 0) << view.errorOutput;
    const auto table = lines(view.output);
    ASSERT_GE(table.size(), 4U) << view.output;
    const auto typeColumn = table[0].find("Type");
    ASSERT_NE(typeColumn, std::string::npos);
    EXPECT_EQ(table[0], std::string("Share") + std::string(typeColumn - 5, ' ') + "Type    Comments");
    EXPECT_EQ(table[1], "-------------------------------");
    std::vector<std::pair<std::string, std::string>> shares;
    for (std::size_t i = 2; i < table.size() && !table[i].empty(); ++i) {
        shares.emplace_back(trimmedRight(table[i].substr(0, typeColumn)),
                            trimmedRight(table[i].substr(typeColumn, 8)));
    }
    std::sort(shares.begin(), shares.end());
    EXPECT_EQ(shares, (std::vector<std::pair<std::string, std::string>>{
                          {"IPC$", "Pipe"}, {"Time Machine", "Disk"}, {"media", "Disk"}}));
    EXPECT_EQ(table.back(), "3 shares listed");

    const auto status = lab.tool("smbutil", {"status", "172.27.12.250"});
    EXPECT_EQ(status.exitStatus, 0) << status.errorOutput;
    EXPECT_EQ(status.output, "Workgroup: WORKGROUP\nServer: KIVO-NAS\n");

    const auto exports = lab.tool("showmount", {"-e", "fennestra"});
    EXPECT_EQ(exports.exitStatus, 0) << exports.errorOutput;
    EXPECT_EQ(exports.output, "Exports list on fennestra:\n/mnt/tank/media                    Everyone\n");

    // Usage, and a server that is not there.
    EXPECT_EQ(lab.tool("smbutil", {"view", "//@smbshare"}).exitStatus, 64);
    EXPECT_EQ(lab.tool("smbutil", {"view", "-g", "//user@smbshare"}).exitStatus, 64);
    EXPECT_EQ(lab.tool("showmount", {"-a", "fennestra"}).exitStatus, 64);
    EXPECT_EQ(lab.tool("smbutil", {"status", "172.27.12.99"}).exitStatus, 1);

    // The listing made smbd start its RPC helpers in a session of their own: they stop with the lab.
    const std::string folder = lab.folder();
    owned.reset();
    EXPECT_EQ(processesUnder(folder), std::vector<std::string>{});
}

// The stand-ins resolve the server by the system's name service alone: once the hosts file no longer
// names the alias, the listings fail, though Samba's name cache still holds the address and the
// server answers NetBIOS broadcasts for its own name.
TEST(FileServerLab, ListingsFindTheServerOnlyThroughTheHostsFile) {
    auto owned = std::make_unique<NetworkLab>(NetworkLab::Options{.networkManager = false});
    NetworkLab& lab = *owned;
    SKIP_WITHOUT_LAB(lab);
    ASSERT_TRUE(lab.addClientAddress("172.27.12.25/24"));
    ASSERT_TRUE(lab.startFileServer({"--smb", "media", "--nfs", "/mnt/tank/media"}));

    // The SMB client library reads ~/.smb/smb.conf before the system's: the lab's own name cache.
    const std::string samba = lab.folder() + "/samba";
    const std::string home = samba + "/home";
    std::filesystem::create_directories(home + "/.smb");
    for (const char* folder : {"cache", "lock", "state", "private"}) {
        std::filesystem::create_directories(samba + "/" + folder);
    }
    const std::string conf = home + "/.smb/smb.conf";
    std::ofstream(conf) << "[global]\n  cache directory = " << samba << "/cache\n  lock directory = " << samba
                        << "/lock\n  state directory = " << samba << "/state\n  private dir = " << samba
                        << "/private\n";
    const auto tool = [&](const std::string& name, const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"/usr/bin/env", "HOME=" + home, NetworkLab::toolPath(name)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return lab.runInA(command);
    };
    const auto cached = [&](const std::string& key) {
        return lab.runInA({"net", "-s", conf, "cache", "get", key}).output;
    };

    lab.writeHosts("127.0.0.1\tlocalhost\n172.27.12.250\tvessamont\tfennestra\tsmbshare\n");
    const auto listed = tool("smbutil", {"view", "-g", "//@smbshare"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.errorOutput;
    EXPECT_NE(listed.output.find("\nmedia "), std::string::npos) << listed.output;
    const auto exported = tool("showmount", {"-e", "fennestra"});
    ASSERT_EQ(exported.exitStatus, 0) << exported.errorOutput;
    EXPECT_NE(exported.output.find("\n/mnt/tank/media "), std::string::npos) << exported.output;

    // The connect's address in the name cache, as a lookup through the library leaves it.
    for (const char* key : {"NBT/SMBSHARE#20", "NBT/FENNESTRA#20"}) {
        ASSERT_TRUE(lab.runInA({"net", "-s", conf, "cache", "add", key, "172.27.12.250", "600"}).succeeded());
        ASSERT_NE(cached(key).find("172.27.12.250"), std::string::npos) << key;
    }

    // The disconnect removed the aliases.
    lab.writeHosts("127.0.0.1\tlocalhost\n");
    const auto afterView = tool("smbutil", {"view", "-g", "//@smbshare"});
    EXPECT_EQ(afterView.exitStatus, 1) << afterView.output;
    EXPECT_EQ(afterView.output, "");
    EXPECT_EQ(afterView.errorOutput, "smbutil: view: cannot resolve smbshare\n");
    const auto afterExports = tool("showmount", {"-e", "fennestra"});
    EXPECT_EQ(afterExports.exitStatus, 1) << afterExports.output;
    EXPECT_EQ(afterExports.output, "");
    EXPECT_NE(cached("NBT/SMBSHARE#20").find("172.27.12.250"), std::string::npos) << "the cache was still there";

    // The server's own NetBIOS name answers a broadcast, but is no host name here.
    const auto byNetbios = tool("smbutil", {"view", "-g", "//@KIVO-NAS"});
    EXPECT_EQ(byNetbios.exitStatus, 1) << byNetbios.output;
    // The address itself needs no name service.
    const auto byAddress = tool("smbutil", {"view", "-g", "//@172.27.12.250"});
    EXPECT_EQ(byAddress.exitStatus, 0) << byAddress.errorOutput;
    EXPECT_NE(byAddress.output.find("\nmedia "), std::string::npos) << byAddress.output;
}
