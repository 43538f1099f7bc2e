// Installing and removing ZeroTier: real curl against a loopback HTTPS server, real SHA-256, the
// elevation fixture, real setfacl, and an install script that really installs a fixture client.
#include "Vessamont_Connect/remote/RemoteAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "KivoClientKit/Logger.h"
#include "Platform/runtime/Process.h"
#include "Platform/runtime/Sha256.h"
#include "Platform/system/ShellQuote.h"
#include "support/FakeToolbox.h"
#include "support/LoopbackHttpsServer.h"
#include "support/MainLoop.h"
#include "support/RecordingWebView.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using testsupport::ScopedEnvironmentVariable;
using testsupport::TestEnvironment;
using vessamont::RemoteAccess;

namespace {

// Folder of the token, the port file and the uninstaller. Like kClient it is a path below the test
// root, so file operations need sysroot() around it.
const std::string kSupport = "/var/lib/zerotier-one";
const std::string kClient = "/usr/local/bin/zerotier-cli";

std::string sysroot(const std::string& path) { return TestEnvironment::sysroot() + path; }

// What the vendor's script does, under the test root: a client (root, 755), the two token files
// (root, 600) and an uninstaller that removes them again.
std::string installScript() {
    // The root is quoted once for its assignment; the script then uses it as "$root" within double
    // quotes, so a test root with blanks in its path still works.
    const std::string root = platform::ShellQuote::quote(TestEnvironment::sysroot());
    // With set -e the script stops at the first failing command and reports the failure. The
    // quoted 'CLIENT' mark keeps $1 unexpanded, so it is evaluated when the client runs and not
    // when it is written. The paths in the uninstaller, on the other hand, are filled in while the
    // script runs. The client's "200 $1 OK" satisfies the acknowledgement rule for join and leave.
    return "#!/bin/sh\nset -e\nroot=" + root + "\n"
           "umask 022\n"
           "mkdir -p \"$root/usr/local/bin\" \"$root" + kSupport + "\"\n"
           "cat > \"$root" + kClient + "\" <<'CLIENT'\n"
           "#!/bin/sh\n"
           "case \"$1\" in\n"
           "  info) echo '{\"address\":\"89e92ceee5\"}' ;;\n"
           "  listnetworks) echo '200 listnetworks <nwid> <name> <mac> <status> <type> <dev> <ZT assigned ips>' ;;\n"
           "  get) echo OK ;;\n"
           "  join|leave) echo \"200 $1 OK\" ;;\n"
           "  *) exit 1 ;;\n"
           "esac\n"
           "CLIENT\n"
           "chmod 755 \"$root" + kClient + "\"\n"
           "printf token-secret > \"$root" + kSupport + "/authtoken.secret\"\n"
           "printf 9993 > \"$root" + kSupport + "/zerotier-one.port\"\n"
           "chmod 600 \"$root" + kSupport + "/authtoken.secret\" \"$root" + kSupport + "/zerotier-one.port\"\n"
           "printf '#!/bin/sh\\nrm -f %s\\ntouch %s\\n' \"$root" + kClient + "\" \"$root/.uninstalled\" > \"$root" +
           kSupport + "/uninstall.sh\"\n"
           "chmod 700 \"$root" + kSupport + "/uninstall.sh\"\n";
}

// Runs a shell command as another uid (no groups); true when it succeeded.
bool runAs(int uid, const std::string& command) {
    // The tests run as root, whom permission bits do not hold back, so access can only be judged
    // under another uid. The groups are cleared because one kept from root could grant access by
    // itself.
    const auto result = platform::Process::run("/usr/bin/setpriv",
                                               {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                                                "--clear-groups", "/bin/sh", "-c", command + " 2>/dev/null"});
    return result.succeeded();
}

std::string logText() {
    kivo::Logger::shared().drain();
    return TestEnvironment::readFile(TestEnvironment::home() + "/.vessamont.log");
}

class ZeroTierInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping, like the failed assertion below, leaves SetUp at once. GoogleTest then omits
        // the test body but still runs TearDown, which therefore has to work on a fixture that is
        // only partly set up.
        if (::getuid() != 0) {
            GTEST_SKIP() << "needs root: the installation hands its files to root and grants access by ACL";
        }
        ASSERT_TRUE(server.running());
        script = installScript();
        server.setAnswer("/install.sh", {200, script, "text/x-shellscript"});
        server.setAnswer("/empty.sh", {200, "", "text/x-shellscript"});
        url.emplace("VESSAMONT_ZEROTIER_INSTALL_URL", server.url("/install.sh"));
        // Digest of the very bytes the server hands out, so a download passes the check unless a
        // test changes one of the two.
        digest.emplace("VESSAMONT_ZEROTIER_INSTALL_SHA256", platform::Sha256::hexDigest(script));
        // Lets the real curl accept the loopback server's certificate, so the transfer is checked
        // as HTTPS and not waved through.
        caBundle.emplace("CURL_CA_BUNDLE", server.caFile());
        // The commands are looked up below the test root, so the real curl and chmod are linked in
        // there. Old links go first because create_symlink refuses an existing path.
        for (const auto& [link, host] : {std::pair{"/usr/bin/curl", "/usr/bin/curl"}, {"/bin/chmod", "/bin/chmod"}}) {
            fs::create_directories(fs::path(sysroot(link)).parent_path());
            fs::remove(sysroot(link));
            fs::create_symlink(host, sysroot(link));
        }
        std::error_code ec;
        // Removes what earlier tests left: an installed client, the call record that adminCalls()
        // counts, the cancel mark, the uninstaller's mark and the downloaded script. The error
        // code keeps a failed removal from throwing.
        fs::remove_all(sysroot(kSupport), ec);
        fs::remove(sysroot(kClient), ec);
        fs::remove(sysroot("/.admin-calls"), ec);
        fs::remove(sysroot("/.admin-cancel"), ec);
        fs::remove(sysroot("/.uninstalled"), ec);
        fs::remove(RemoteAccess::shared().installPath(), ec);
        RemoteAccess::shared().setWebview(view);
    }
    void TearDown() override {
        // Queued answers have to run while the view is still attached; otherwise they could reach
        // the next test's view.
        testsupport::runMainUntilIdle();
        RemoteAccess::shared().setWebview(nullptr);
    }
    // Does not wait for a number of answers, so it relies on the tested call having done its work,
    // apart from its turns on the main queue, when it returns.
    std::vector<std::string> answers() {
        testsupport::runMainUntilIdle();
        return view->scripts();
    }
    // Counts the lines of the elevation fixture's record, one for each run as administrator;
    // without a record there was none. Tests with several steps compare against an earlier count.
    static int adminCalls() {
        const std::string path = sysroot("/.admin-calls");
        if (!fs::exists(path)) {
            return 0;
        }
        const std::string text = TestEnvironment::readFile(path);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    testsupport::LoopbackHttpsServer server;
    std::string script;
    ScopedEnvironmentVariable admin{"VESSAMONT_ADMIN_COMMAND", std::string(VESSAMONT_TEST_FIXTURES) + "/engine/admin-command"};
    // Optional because their values depend on the running server and the built script, which are
    // ready only in SetUp. They belong to the fixture object, so the settings last for one test.
    std::optional<ScopedEnvironmentVariable> url, digest, caBundle;
    std::shared_ptr<testsupport::RecordingWebView> view = std::make_shared<testsupport::RecordingWebView>();
};

TEST_F(ZeroTierInstall, ASuccessfulInstallationInstallsTheClientAndLetsOnlyTheGrantedUserReadTheToken) {
    // The log is shared by all tests of the run, so only the part written from here on is
    // examined.
    const auto logBefore = logText().size();
    RemoteAccess::installZeroTier("nobody");
    EXPECT_EQ(answers(), std::vector<std::string>{"onZeroTierInstallSuccess();"});
    EXPECT_TRUE(RemoteAccess::isZeroTierInstalled());
    EXPECT_EQ(RemoteAccess::getHostId(), "89e92ceee5");
    EXPECT_EQ(adminCalls(), 2); // the script, then the token access: one prompt each

    const std::string token = sysroot(kSupport + "/authtoken.secret");
    const std::string port = sysroot(kSupport + "/zerotier-one.port");
    EXPECT_TRUE(runAs(65534, "cat " + platform::ShellQuote::quote(token)));
    EXPECT_TRUE(runAs(65534, "cat " + platform::ShellQuote::quote(port)));
    // The granted user may read the token but not append to it; the next line shows that a uid
    // without a grant cannot even read it.
    EXPECT_FALSE(runAs(65534, "printf x >> " + platform::ShellQuote::quote(token)));
    EXPECT_FALSE(runAs(54321, "cat " + platform::ShellQuote::quote(token)));
    // The only entry added is the read entry of that user: no group or other access.
    const auto acl = platform::Process::run("/usr/bin/getfacl", {"-cp", token});
    // The token was made with mode 600. The mask r-- limits the added entry to reading, and the
    // entries for the owning group and for others stay empty.
    EXPECT_EQ(acl.output, "user::rw-\nuser:nobody:r--\ngroup::---\nmask::r--\nother::---\n\n");
    EXPECT_EQ(TestEnvironment::readFile(token), "token-secret");

    struct stat info {};
    ASSERT_EQ(::lstat(RemoteAccess::shared().installPath().c_str(), &info), 0);
    // 066 selects the read and write bits of group and others; execute bits are not judged here.
    EXPECT_EQ(info.st_mode & 066, 0u); // nobody else reads or writes it
    EXPECT_EQ(TestEnvironment::readFile(RemoteAccess::shared().installPath()), script);

    const std::string log = logText().substr(logBefore);
    std::size_t at = 0;
    for (const char* line :
         {"RemoteAccess: installZeroTier()", "RemoteAccess: installZeroTier() successful", "RemoteAccess: chmodInstallScript()",
          "RemoteAccess: chmodInstallScript() SUCCESS", "RemoteAccess: executeInstallScript()",
          "RemoteAccess: executeInstallScript() SUCCESS", "RemoteAccess: chmodAuthFiles()",
          "RemoteAccess: chmodAuthFiles() SUCCESS"}) {
        // Each search starts at the hit before it, so the lines must come in this order. The
        // leading blank and the line break make the match exact: "installZeroTier()" does not
        // match the line "installZeroTier() successful".
        at = log.find(std::string(" ") + line + "\n", at);
        ASSERT_NE(at, std::string::npos) << line;
    }
}

TEST_F(ZeroTierInstall, EarlyFailuresAnswerAnErrorRunNothingAsRootAndWriteNoFile) {
    struct Case {
        const char* name;
        std::string url;
        std::string digest;
        bool downloads;
    };
    // Each case is meant to fail for one reason. "not found" and "plain http" carry the digest of
    // the right script, so the digest is not what stops them. The last case drops one digit,
    // leaving 63, and is refused before anything is fetched, as is the plain http address.
    const Case cases[] = {
        {"digest differs", server.url("/install.sh"), std::string(64, 'a'), true},
        {"digest in capitals differs", server.url("/install.sh"), std::string(64, 'A'), true},
        {"empty download", server.url("/empty.sh"), platform::Sha256::hexDigest(""), true},
        {"not found", server.url("/missing.sh"), platform::Sha256::hexDigest(script), true},
        {"plain http", "http://" + server.hostAndPort() + "/install.sh", platform::Sha256::hexDigest(script), false},
        {"digest too short", server.url("/install.sh"), platform::Sha256::hexDigest(script).substr(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->clear();
        // The server lives through the whole loop and keeps its requests, so a download shows as
        // growth and not as a count above zero.
        const auto before = server.requests().size();
        // Overrides the fixture's value for this round only; the next case sets its own.
        ScopedEnvironmentVariable u("VESSAMONT_ZEROTIER_INSTALL_URL", c.url);
        ScopedEnvironmentVariable d("VESSAMONT_ZEROTIER_INSTALL_SHA256", c.digest);
        RemoteAccess::installZeroTier("nobody");
        EXPECT_EQ(answers(), std::vector<std::string>{"onZeroTierInstallError();"});
        EXPECT_EQ(server.requests().size() > before, c.downloads);
        EXPECT_EQ(adminCalls(), 0);
        EXPECT_FALSE(fs::exists(RemoteAccess::shared().installPath()));
        EXPECT_FALSE(RemoteAccess::isZeroTierInstalled());
    }
}

TEST_F(ZeroTierInstall, ADigestInCapitalsIsTheSameDigest) {
    std::string upper = platform::Sha256::hexDigest(script);
    // The detour over unsigned char is needed because toupper is undefined for negative values of
    // char.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    ScopedEnvironmentVariable d("VESSAMONT_ZEROTIER_INSTALL_SHA256", upper);
    RemoteAccess::installZeroTier("nobody");
    EXPECT_EQ(answers(), std::vector<std::string>{"onZeroTierInstallSuccess();"});
}

TEST_F(ZeroTierInstall, WithoutADigestTheBuildSaysSoAndDownloadsNothing) {
    ScopedEnvironmentVariable d("VESSAMONT_ZEROTIER_INSTALL_SHA256", std::nullopt);
    RemoteAccess::installZeroTier("nobody");
    // The order counts: the message with the reason comes first, then the usual error call that
    // ends the attempt for the page.
    EXPECT_EQ(answers(), (std::vector<std::string>{
                             "showError('ZeroTier cannot be installed from this build: no install-script digest is set');",
                             "onZeroTierInstallError();"}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(adminCalls(), 0);
}

TEST_F(ZeroTierInstall, ACancelledPromptIsAnErrorAndGrantsNothing) {
    // The elevation fixture takes this file as a cancelled prompt; SetUp removes it again before
    // the next test.
    TestEnvironment::writeFile(sysroot("/.admin-cancel"), "");
    const auto logBefore = logText().size();
    RemoteAccess::installZeroTier("nobody");
    EXPECT_EQ(answers(), std::vector<std::string>{"onZeroTierInstallError();"});
    // One prompt only: the script step failed, so the step that grants access to the token is not
    // reached, as the log check at the end confirms.
    EXPECT_EQ(adminCalls(), 1);
    const std::string log = logText().substr(logBefore);
    EXPECT_NE(log.find(" RemoteAccess: executeInstallScript() ERROR: "), std::string::npos);
    EXPECT_NE(log.find("-128"), std::string::npos);
    EXPECT_EQ(log.find(" RemoteAccess: chmodAuthFiles()"), std::string::npos);
}

TEST_F(ZeroTierInstall, ALinkAtTheScriptPathIsReplacedNotFollowed) {
    const std::string victim = TestEnvironment::writeFile(TestEnvironment::makeTempDir("victim-") + "/file", "keep me");
    const std::string& path = RemoteAccess::shared().installPath();
    fs::create_directories(fs::path(path).parent_path());
    // SetUp has cleared this path, so the link can be made. Writing the script through it would
    // overwrite the text in victim, which is compared below.
    fs::create_symlink(victim, path);
    RemoteAccess::installZeroTier("nobody");
    EXPECT_EQ(answers(), std::vector<std::string>{"onZeroTierInstallSuccess();"});
    EXPECT_EQ(TestEnvironment::readFile(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(path));
}

TEST_F(ZeroTierInstall, TheAdministratorRunsOnlyAScriptWithTheExpectedDigest) {
    // The file changed after the check: the copy made as root is checked again and not run.
    const std::string& path = RemoteAccess::shared().installPath();
    fs::create_directories(fs::path(path).parent_path());
    TestEnvironment::writeFile(path, "#!/bin/sh\ntouch " + platform::ShellQuote::quote(sysroot("/.ran")) + "\n");
    // Called directly, without the download step, so the digest handed over belongs to the served
    // script while the file holds another one.
    RemoteAccess::executeInstallScript({platform::Sha256::hexDigest(script), "nobody"});
    EXPECT_EQ(answers(), std::vector<std::string>{"onZeroTierInstallError();"});
    EXPECT_FALSE(fs::exists(sysroot("/.ran")));
}

TEST_F(ZeroTierInstall, AUserNameThatIsNoPortableNameIsRefused) {
    // The name has a leading dash and a blank. It is refused only at the token step, so the error
    // arrives although the install script has already run.
    RemoteAccess::installZeroTier("-x nobody");
    EXPECT_EQ(answers(), std::vector<std::string>{"onZeroTierInstallError();"});
    EXPECT_EQ(adminCalls(), 1); // the script ran; the token step did not
}

// Removal.

TEST_F(ZeroTierInstall, RemovalRunsTheInstalledUninstaller) {
    RemoteAccess::installZeroTier("nobody");
    ASSERT_TRUE(RemoteAccess::isZeroTierInstalled());
    // Called for its effect: it delivers the pending installation answer, so that the clear below
    // removes it and only the removal's answer is compared.
    answers();
    view->clear();
    RemoteAccess::uninstallZeroTier();
    EXPECT_EQ(answers(), std::vector<std::string>{"onZeroTierUninstallSuccess();"});
    EXPECT_TRUE(fs::exists(sysroot("/.uninstalled")));
    EXPECT_FALSE(RemoteAccess::isZeroTierInstalled());
}

TEST_F(ZeroTierInstall, AnUninstallerOthersCouldChangeIsNeverRun) {
    RemoteAccess::installZeroTier("nobody");
    ASSERT_EQ(answers(), std::vector<std::string>{"onZeroTierInstallSuccess();"});
    const std::string uninstaller = sysroot(kSupport + "/uninstall.sh");
    struct Case {
        const char* name;
        std::string path;
        mode_t mode;
        uid_t owner;
    };
    // The file alone is not enough to check: whoever may write to a folder can replace what lies
    // in it. So the cases also cover the folder and, with /var/lib, a folder further up, by mode
    // as well as by owner.
    const Case cases[] = {
        {"world-writable uninstaller", uninstaller, 0707, 0},
        {"group-writable folder", sysroot(kSupport), 0775, 0},
        {"uninstaller of another user", uninstaller, 0700, 65534},
        {"folder of another user", sysroot("/var/lib"), 0755, 65534},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat before {};
        ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        // A group of -1 leaves the group as it is; only the owner changes.
        ASSERT_EQ(::chown(c.path.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        view->clear();
        const int calls = adminCalls();
        RemoteAccess::uninstallZeroTier();
        EXPECT_EQ(answers(), std::vector<std::string>{"onZeroTierUninstallError();"});
        // The count is unchanged, so the refusal comes before the prompt and not from within the
        // elevated run.
        EXPECT_EQ(adminCalls(), calls);
        EXPECT_FALSE(fs::exists(sysroot("/.uninstalled")));
        // Puts mode and owner back, so the next case fails for its own reason alone. 07777 strips
        // the file type from st_mode and keeps the permission bits.
        ASSERT_EQ(::chmod(c.path.c_str(), before.st_mode & 07777), 0);
        ASSERT_EQ(::chown(c.path.c_str(), before.st_uid, static_cast<gid_t>(-1)), 0);
    }
}

TEST_F(ZeroTierInstall, WithoutAnUninstallerTheVendorPackageIsRemovedWhenInstalled) {
    // SetUp removed the support folder, so there is no uninstaller and the removal turns to the
    // package tools faked here.
    testsupport::FakeToolbox tools;
    struct Case {
        const char* name;
        testsupport::FakeToolbox::Response status;
        std::vector<std::string> answer;
        bool purged;
    };
    // Only the full status "install ok installed" leads to a purge. "deinstall ok config-files" is
    // what dpkg reports for a removed package whose settings remain; it counts as not installed
    // and raises no prompt.
    const Case cases[] = {
        {"installed", {"install ok installed"}, {"onZeroTierUninstallSuccess();"}, true},
        {"only its settings left", {"deinstall ok config-files"}, {"onZeroTierUninstallError();"}, false},
        {"unknown package", {"", 1}, {"onZeroTierUninstallError();"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools.install("/usr/bin/dpkg-query", {{{"-W", "-f=${Status}", "zerotier-one"}, {c.status}}});
        tools.install("/usr/bin/dpkg", {});
        tools.clearCalls();
        view->clear();
        const int calls = adminCalls();
        RemoteAccess::uninstallZeroTier();
        EXPECT_EQ(answers(), c.answer);
        EXPECT_EQ(adminCalls(), calls + (c.purged ? 1 : 0));
        EXPECT_EQ(tools.calls("/usr/bin/dpkg").size(), c.purged ? 1u : 0u);
        if (c.purged) {
            EXPECT_EQ(tools.calls("/usr/bin/dpkg").front().arguments, (std::vector<std::string>{"--purge", "zerotier-one"}));
        }
    }
}

} // namespace
