/*
 * Checks how paths are mapped under a replaceable system root, and how the home and configuration
 * folders are found. The first test confirms that the test process already runs under its own root
 * and home. The others override one environment variable at a time for a scope, which works only
 * because the variables are consulted at each call and not remembered.
 */
#include "Platform/runtime/SystemPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

using platform::SystemPaths;
using testsupport::ScopedEnvironmentVariable;
using testsupport::TestEnvironment;

TEST(SystemPaths, TheTestProcessRunsUnderItsOwnRootAndHome) {
    EXPECT_FALSE(SystemPaths::usesRealRoot());
    EXPECT_EQ(SystemPaths::resolve("/etc/hosts"), TestEnvironment::sysroot() + "/etc/hosts");
    EXPECT_EQ(SystemPaths::homeDirectory(), TestEnvironment::home());
    EXPECT_EQ(SystemPaths::configHome(), TestEnvironment::configHome());
}

TEST(SystemPaths, ResolvesAndStripsThroughTheRoot) {
    struct Case {
        std::optional<std::string> root;
        std::string systemRoot;
        std::string path;
        std::string resolved;
    };
    // Unset, empty and "/" all mean the real root, and trailing slashes of a root are dropped.
    // Only absolute paths are put under it: "relative/path" comes back as it is.
    const std::vector<Case> cases = {
        {std::nullopt, "/", "/etc/hosts", "/etc/hosts"},
        {"", "/", "/etc/hosts", "/etc/hosts"},
        {"/", "/", "/etc/hosts", "/etc/hosts"},
        {"/srv/root", "/srv/root", "/etc/hosts", "/srv/root/etc/hosts"},
        {"/srv/root//", "/srv/root", "/Volumes/a b", "/srv/root/Volumes/a b"},
        {"/srv/root", "/srv/root", "/", "/srv/root/"},
        {"/srv/root", "/srv/root", "relative/path", "relative/path"},
    };
    for (const auto& c : cases) {
        ScopedEnvironmentVariable root("VESSAMONT_SYSROOT", c.root);
        const std::string label = c.root.value_or("(unset)") + " " + c.path;
        EXPECT_EQ(SystemPaths::systemRoot(), c.systemRoot) << label;
        EXPECT_EQ(SystemPaths::usesRealRoot(), c.systemRoot == "/") << label;
        EXPECT_EQ(SystemPaths::resolve(c.path), c.resolved) << label;
        // Stripping has to undo resolving in each row, also for "/", which becomes "/srv/root/"
        // and then "/" again.
        EXPECT_EQ(SystemPaths::stripRoot(c.resolved), c.path) << label;
    }
}

TEST(SystemPaths, StripRootLeavesPathsOutsideTheRootAlone) {
    ScopedEnvironmentVariable root("VESSAMONT_SYSROOT", "/srv/root");
    EXPECT_EQ(SystemPaths::stripRoot("/srv/root"), "/");
    // This path shares the root's characters but not its folder: the root must end at a slash or
    // at the end of the path.
    EXPECT_EQ(SystemPaths::stripRoot("/srv/rootless/etc"), "/srv/rootless/etc");
    EXPECT_EQ(SystemPaths::stripRoot("/home/user/file"), "/home/user/file");
}

TEST(SystemPaths, ExpandsALeadingTildeOnly) {
    struct Case {
        std::string home, path, expanded;
    };
    // A tilde counts only when it is alone or followed by a slash, so "~other/x" is not taken for
    // another user's home. A home ending in a slash, "/" included, must not give a double slash.
    const std::vector<Case> cases = {
        {"/h/user", "~", "/h/user"},
        {"/h/user", "~/.vessamont.log", "/h/user/.vessamont.log"},
        {"/h/user/", "~/x", "/h/user/x"},
        {"/", "~/x", "/x"},
        {"/h/user", "~other/x", "~other/x"},
        {"/h/user", "/a/~/b", "/a/~/b"},
        {"/h/user", "x~/b", "x~/b"},
    };
    for (const auto& c : cases) {
        ScopedEnvironmentVariable home("HOME", c.home);
        EXPECT_EQ(SystemPaths::expandTilde(c.path), c.expanded) << c.home << " " << c.path;
    }
}

TEST(SystemPaths, AnEmptyOrRelativeHomeGivesThePasswordDatabasesHome) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // Copied at once, because getpwuid returns storage that a later lookup, such as one inside the
    // calls below, may overwrite.
    const std::string databaseHome = entry->pw_dir;
    ASSERT_EQ(databaseHome.front(), '/');
    for (const std::optional<std::string>& value : std::vector<std::optional<std::string>>{
             std::nullopt, "", "relative/home", ".", "~"}) {
        ScopedEnvironmentVariable home("HOME", value);
        EXPECT_EQ(SystemPaths::homeDirectory(), databaseHome) << value.value_or("<unset>");
        // A database home of "/" adds nothing in front, so that the expected path is "/.tmphosts"
        // and not "//.tmphosts".
        EXPECT_EQ(SystemPaths::expandTilde("~/.tmphosts"), (databaseHome == "/" ? "" : databaseHome) + "/.tmphosts")
            << value.value_or("<unset>");
    }
}

TEST(SystemPaths, ConfigHomeFallsBackToDotConfig) {
    ScopedEnvironmentVariable home("HOME", "/h/user");
    {
        ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", "/elsewhere/config");
        EXPECT_EQ(SystemPaths::configHome(), "/elsewhere/config");
    }
    // A relative value is treated like an unset one, so the folder does not depend on the current
    // directory.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>(""),
                                                     std::optional<std::string>("relative/config")}) {
        ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", value);
        EXPECT_EQ(SystemPaths::configHome(), "/h/user/.config") << value.value_or("(unset)");
    }
}
