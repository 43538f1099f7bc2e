// The interface records' 802.1X line against a real NetworkManager and wpa_supplicant in a lab of
// its own (see NetworkLab): written for the profile active on the link, never with its password.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

#include "NetworkLab.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/Text.h"

namespace {

using testsupport::NetworkLab;

constexpr const char* kSupplicant = "/sbin/wpa_supplicant";

std::vector<std::string> extConfLines(const std::string& output) {
    std::vector<std::string> found;
    std::size_t from = 0;
    while (from < output.size()) {
        const auto end = output.find('\n', from);
        const std::string line = output.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (line.starts_with("extConf:")) {
            found.push_back(line);
        }
        if (end == std::string::npos) {
            break;
        }
        from = end + 1;
    }
    return found;
}

// wpa_supplicant in A, stopped by the PID it wrote.
class Supplicant {
public:
    explicit Supplicant(const NetworkLab& lab) : pidFile_(lab.folder() + "/wpa.pid") {
        started_ = lab.runInA({kSupplicant, "-u", "-B", "-P", pidFile_, "-f", lab.folder() + "/wpa.log"}).succeeded();
    }
    ~Supplicant() {
        std::string text = platform::FileManager::readUtf8(pidFile_).value_or("");
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        const auto pid = platform::Text::number<int>(text);
        if (pid && *pid > 1) {
            ::kill(static_cast<pid_t>(*pid), SIGTERM);
        }
    }
    Supplicant(const Supplicant&) = delete;
    Supplicant& operator=(const Supplicant&) = delete;
    bool started() const { return started_; }

private:
    std::string pidFile_;
    bool started_ = false;
};

TEST(InterfaceEapolLab, TheActiveProfilesSettingIsWrittenWithoutItsPassword) {
    NetworkLab lab;
    if (!lab.skipReason().empty()) {
        GTEST_SKIP() << lab.skipReason();
    }
    if (::access(kSupplicant, X_OK) != 0) {
        GTEST_SKIP() << "wpa_supplicant is not installed";
    }
    const std::string secret = "hunter2-lab-secret";
    ASSERT_TRUE(lab.runInA({"nmcli", "connection", "add", "type", "ethernet", "ifname", lab.vethA(), "con-name",
                            "Office", "connection.autoconnect", "no", "802-1x.eap", "peap", "802-1x.identity",
                            "alice", "802-1x.phase2-auth", "mschapv2", "802-1x.password", secret,
                            "802-1x.password-flags", "0", "802-1x.optional", "yes", "802-1x.auth-timeout", "2",
                            "ipv4.method", "manual", "ipv4.addresses", "172.27.12.10/24", "ipv6.method", "ignore"})
                    .succeeded());

    // A profile that is not active on the link is not the link's configuration.
    const auto inactive = lab.runInA({VESSAMONT_INTERFACE_RECORDS});
    ASSERT_EQ(inactive.exitStatus, 0) << inactive.errorOutput;
    EXPECT_TRUE(extConfLines(inactive.output).empty()) << inactive.output;

    // Nobody answers the authentication in B: the optional 802.1X gives up after its timeout and
    // the profile comes up.
    Supplicant supplicant(lab);
    ASSERT_TRUE(supplicant.started());
    const auto up = lab.runInA({"nmcli", "--wait", "60", "connection", "up", "Office"});
    ASSERT_TRUE(up.succeeded()) << up.output << up.errorOutput;

    const auto active = lab.runInA({VESSAMONT_INTERFACE_RECORDS});
    ASSERT_EQ(active.exitStatus, 0) << active.errorOutput;
    const auto lines = extConfLines(active.output);
    ASSERT_EQ(lines.size(), 1u) << active.output;
    EXPECT_TRUE(lines[0].starts_with("extConf:  {")) << lines[0];
    EXPECT_NE(lines[0].find("identity = \"alice\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("eap = (\"peap\")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("phase2-auth = \"mschapv2\""), std::string::npos) << lines[0];
    EXPECT_EQ(active.output.find(secret), std::string::npos) << active.output;
    EXPECT_EQ(active.errorOutput.find(secret), std::string::npos);
    // The record object stays as it was.
    EXPECT_NE(active.output.find("\"name\":\"" + lab.vethA() + "\""), std::string::npos) << active.output;
}

} // namespace
