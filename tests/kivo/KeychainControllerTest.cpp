/*
 * Checks how a server name becomes a Credential, first against a fake keychain that replays a set
 * answer and records its queries, then against a real Secret Service. For the latter, a private
 * gnome-keyring-daemon is started on the session bus; once that process owns the service's bus
 * name, passwords are stored through libsecret and looked up again. The bus name must have no
 * owner beforehand, or the test is skipped. libsecret is disconnected before the daemon's
 * destructor stops it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "KivoClientKit/KeychainController.h"
#include "support/FakeKeychain.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace {

using kivo::Credential;
using kivo::KeychainController;
using platform::KeychainAnswer;
using platform::KeychainItem;
using platform::KeychainStatus;

// The fake would answer with a complete item, so nullopt together with an empty query list shows
// that the name is turned down before the keychain is asked.
TEST(KeychainController, EmptyServerNameAsksNothing) {
    testsupport::FakeKeychain keychain;
    keychain.setAnswer({KeychainStatus::success, KeychainItem{"alice", "secret"}});
    EXPECT_EQ(KeychainController::serverCredentialsFor("", keychain), std::nullopt);
    EXPECT_TRUE(keychain.queries().empty());
}

// Runs a table of keychain answers through the lookup. A credential comes out just for a success
// that carries both an account and a UTF-8 secret; an empty password still counts as a secret, an
// absent one does not.
TEST(KeychainController, AnswersOfTheKeychain) {
    struct Case {
        std::string what;
        KeychainAnswer answer;
        std::optional<Credential> expected;
    };
    const std::vector<Case> cases = {
        {"account and password", {KeychainStatus::success, KeychainItem{"alice", "p\xc3\xa4ss w'rd\""}},
         Credential("alice", "p\xc3\xa4ss w'rd\"")},
        {"empty password", {KeychainStatus::success, KeychainItem{"alice", ""}}, Credential("alice", "")},
        {"not found", {KeychainStatus::itemNotFound, std::nullopt}, std::nullopt},
        {"keychain error", {KeychainStatus::failure, std::nullopt}, std::nullopt},
        {"success without an item", {KeychainStatus::success, std::nullopt}, std::nullopt},
        {"no account", {KeychainStatus::success, KeychainItem{std::nullopt, "secret"}}, std::nullopt},
        {"no secret", {KeychainStatus::success, KeychainItem{"alice", std::nullopt}}, std::nullopt},
        {"secret not UTF-8", {KeychainStatus::success, KeychainItem{"alice", "\xff\xfe\x00"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        testsupport::FakeKeychain keychain;
        keychain.setAnswer(c.answer);
        EXPECT_EQ(KeychainController::serverCredentialsFor("smbshare", keychain), c.expected) << c.what;
        // One query with the unchanged name is expected for failing answers too: a failed lookup
        // is not repeated.
        EXPECT_EQ(keychain.queries(), std::vector<std::string>{"smbshare"}) << c.what;
    }
}

// Covers three ways a credential becomes text: description(), the stream operator, and the printer
// GoogleTest uses in failure messages, where a password would end up in the test output.
TEST(Credential, DescriptionNeverShowsThePassword) {
    const Credential credential("alice", "hunter2");
    std::ostringstream printed;
    printed << credential;
    EXPECT_NE(credential.description().find("alice"), std::string::npos);
    EXPECT_EQ(credential.description().find("hunter2"), std::string::npos);
    EXPECT_EQ(printed.str(), credential.description());
    EXPECT_EQ(::testing::PrintToString(credential).find("hunter2"), std::string::npos);
}

// A gnome-keyring-daemon of its own on the session bus, with its keyrings in a temporary folder,
// unlocked with a password given on its standard input; stopped again at the end.
class KeyringDaemon {
public:
    // Prepares folders, environment and arguments, then spawns the daemon and hands it the
    // password through a pipe. A failure is not thrown: pid() stays 0, which the caller has to
    // check.
    explicit KeyringDaemon(const std::string& folder) {
        for (const char* sub : {"/home", "/data", "/config", "/runtime"}) {
            std::filesystem::create_directories(folder + sub);
        }
        std::filesystem::permissions(folder + "/runtime", std::filesystem::perms::owner_all);
        // These four replace this process's own values, which the loop below leaves out. The other
        // variables are copied, so the bus address still reaches the daemon.
        std::vector<std::string> environment = {"HOME=" + folder + "/home", "XDG_DATA_HOME=" + folder + "/data",
                                                "XDG_CONFIG_HOME=" + folder + "/config",
                                                "XDG_RUNTIME_DIR=" + folder + "/runtime"};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (name != "HOME" && name != "XDG_DATA_HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR") {
                environment.push_back(text);
            }
        }
        std::vector<char*> envp;
        // The pointers lead into the strings of environment, so that vector must not change
        // between here and the spawn. The same holds for argv and arguments.
        for (auto& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> arguments = {"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock",
                                              "--components=secrets"};
        std::vector<char*> argv;
        for (auto& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        int input[2];
        // Close-on-exec keeps the write end out of the child; if the child held it, its standard
        // input would not end when the parent closes its copy. The duplicate made by dup2 does not
        // carry the flag and survives the exec.
        if (pipe2(input, O_CLOEXEC) != 0) {
            return;
        }
        const std::string logFile = folder + "/daemon.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        if (spawned != 0) {
            // posix_spawn leaves the pid unspecified on failure, so 0 is put back to mark that
            // there is no daemon.
            pid_ = 0;
        } else {
            const std::string password = "keyring-test-password";
            [[maybe_unused]] const auto written = write(input[1], password.data(), password.size());
        }
        // Gives the daemon end of file, which marks where the password stops, as no line feed is
        // sent.
        close(input[1]);
    }

    ~KeyringDaemon() {
        // Also keeps kill from being called with 0, which would signal this whole process group,
        // the test run included.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
};

// The process id of the owner of a bus name, or none.
std::optional<guint32> ownerProcess(GDBusConnection* bus, const char* name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid;
}

TEST(SecretServiceKeychain, FindsTheNetworkPasswordSavedForTheServer) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "no session bus: run the suite inside dbus-run-session (scripts/test does)";
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        const std::string reason = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        GTEST_SKIP() << "cannot connect to the session bus: " << reason;
    }
    // Never talk to another Secret Service: it may hold a real user's keyrings.
    if (ownerProcess(bus, "org.freedesktop.secrets")) {
        g_object_unref(bus);
        GTEST_SKIP() << "another Secret Service already runs on this session bus";
    }

    const std::string folder = testsupport::TestEnvironment::makeTempDir("keyring-");
    KeyringDaemon daemon(folder);
    ASSERT_GT(daemon.pid(), 0) << "cannot start gnome-keyring-daemon";
    bool ready = false;
    // The daemon takes the bus name some time after the spawn, so this polls up to 200 times with
    // pauses of 50 ms, about 10 seconds. Comparing process ids rules out another service that took
    // the name meanwhile.
    for (int attempt = 0; attempt < 200 && !ready; ++attempt) {
        const std::optional<guint32> owner = ownerProcess(bus, "org.freedesktop.secrets");
        ready = owner && static_cast<pid_t>(*owner) == daemon.pid();
        if (!ready) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    g_object_unref(bus);
    ASSERT_TRUE(ready) << testsupport::TestEnvironment::readFile(folder + "/daemon.log");

    const std::string password = "p\xc3\xa4ss w\xc3\xb6rd \xe2\x9c\x93";
    ASSERT_TRUE(secret_password_store_sync(SECRET_SCHEMA_COMPAT_NETWORK, SECRET_COLLECTION_DEFAULT,
                                           "smb://alice@smbshare/", password.c_str(), nullptr, &error, "user",
                                           "alice", "server", "smbshare", "protocol", "smb", nullptr))
        << (error != nullptr ? error->message : "");
    // A generic password for another name, stored with that name as its server attribute.
    static const SecretSchema genericSchema = {
        "org.freedesktop.Secret.Generic", SECRET_SCHEMA_NONE,
        {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    ASSERT_TRUE(secret_password_store_sync(&genericSchema, SECRET_COLLECTION_DEFAULT, "generic", "generic-secret",
                                           nullptr, &error, "server", "genericonly", "user", "bob", nullptr))
        << (error != nullptr ? error->message : "");

    const std::optional<Credential> credential = KeychainController::serverCredentialsFor("smbshare");
    ASSERT_TRUE(credential.has_value());
    EXPECT_EQ(credential->username(), "alice");
    EXPECT_EQ(credential->password(), password);
    // This item's server attribute matches the name asked for, but its schema is not the network
    // one; finding nothing shows that the attribute alone is not enough.
    EXPECT_EQ(KeychainController::serverCredentialsFor("genericonly"), std::nullopt);
    EXPECT_EQ(KeychainController::serverCredentialsFor("otherserver"), std::nullopt);

    // Drops libsecret's shared connection to the service while the daemon still runs; the daemon
    // object is destroyed after this line.
    secret_service_disconnect();
}

} // namespace
