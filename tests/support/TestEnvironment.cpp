#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

struct Paths {
    std::string root, home, configHome, sysroot, trustedCertificates;
};

Paths& paths() {
    static Paths p;
    return p;
}

} // namespace

const std::string& TestEnvironment::root() { return paths().root; }
const std::string& TestEnvironment::home() { return paths().home; }
const std::string& TestEnvironment::configHome() { return paths().configHome; }
const std::string& TestEnvironment::sysroot() { return paths().sysroot; }
const std::string& TestEnvironment::trustedCertificates() { return paths().trustedCertificates; }

std::string TestEnvironment::writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
}

std::string TestEnvironment::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TestEnvironment::installFakeTool(const std::string& systemPath, const std::string& script) {
    const std::string path = sysroot() + systemPath;
    writeFile(path, script);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
}

std::string TestEnvironment::makeTempDir(const std::string& prefix) {
    std::string pattern = root() + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    return pattern;
}

} // namespace testsupport

// Sets the temporary folders before any test runs, so no test sees the real home, settings or /etc.
int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vessamont-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        return 2;
    }
    auto& p = testsupport::paths();
    p.root = pattern;
    p.home = pattern + "/home";
    p.configHome = pattern + "/home/.config";
    p.sysroot = pattern + "/sysroot";
    p.trustedCertificates = pattern + "/trusted-certificates.pem"; // made by the first trusted server
    for (const auto& d : {p.home, p.configHome, p.sysroot, p.sysroot + "/etc", p.sysroot + "/Volumes"}) {
        fs::create_directories(d);
    }
    // A runtime folder of its own: the application's single-instance lock lives there.
    const std::string runtime = pattern + "/runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("HOME", p.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", p.configHome.c_str(), 1);
    setenv("VESSAMONT_SYSROOT", p.sysroot.c_str(), 1);
    setenv("VESSAMONT_CA_FILE", p.trustedCertificates.c_str(), 1);
    // Outside hosts point at a closed loopback port: no test ever reaches the internet.
    setenv("VESSAMONT_UPDATE_HOST", "127.0.0.1:9", 0);
    setenv("VESSAMONT_DOWNLOAD_PAGE", "http://127.0.0.1:9/download", 0);
    setenv("VESSAMONT_SUPPORT_PORTAL", "http://127.0.0.1:9/support", 0);
    setenv("VESSAMONT_VIDEO_TUTORIALS", "http://127.0.0.1:9/tutorials", 0);
    setenv("VESSAMONT_KB_DOWNLOAD", "http://127.0.0.1:9/kb-download", 0);
    setenv("VESSAMONT_CHAT_PAGE", "http://127.0.0.1:9/chat/", 0);
    setenv("VESSAMONT_API_HOST", "127.0.0.1", 0);
    setenv("VESSAMONT_API_PORT", "9", 0);
    for (const char* host : {"VESSAMONT_API_STATS_HOST", "VESSAMONT_API_CPU_STATS_HOST", "VESSAMONT_API_LOGS_HOST",
                             "VESSAMONT_API_REBOOT_HOST"}) {
        setenv(host, "127.0.0.1:9", 0);
    }
    if (!std::getenv("VESSAMONT_OS_VERSION")) {
        setenv("VESSAMONT_OS_VERSION", "14.0", 1);
    }

    // The main context (and its wake-up descriptor) is made here, before any thread exists: other
    // threads learn of it only through GLib's own atomics, which ThreadSanitizer cannot see.
    g_main_context_default();

    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();

    std::error_code ec;
    if (!std::getenv("VESSAMONT_KEEP_TEST_DIRS")) {
        fs::remove_all(pattern, ec);
    }
    return rc;
}
