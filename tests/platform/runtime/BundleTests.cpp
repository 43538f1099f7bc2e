/*
 * Checks how a Bundle works out its paths and info values from the path of an executable. The
 * tests lay out an info file in a temporary folder, construct a Bundle with a path that need not
 * exist there, and compare the answers; the last test uses the shared instance instead. An
 * environment variable can redirect the resource path, so tests that compare that path control the
 * variable through scoped guards.
 */
#include "Platform/runtime/Bundle.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

using platform::Bundle;
using testsupport::ScopedEnvironmentVariable;
using testsupport::TestEnvironment;

TEST(Bundle, ReadsInfoValuesAndResourcesFromItsBundle) {
    // A value inherited from the shell would win over the path derived from the bundle, so it is
    // cleared before resourcePath() is compared.
    ScopedEnvironmentVariable resources("VESSAMONT_RESOURCES", std::nullopt);
    const std::string app = TestEnvironment::makeTempDir("bundle-") + "/Vessamont Connect.app";
    TestEnvironment::writeFile(app + "/Contents/Info.json",
                               R"({"CFBundleIdentifier":"com.example.app","CFBundleName":"Example",)"
                               R"("CFBundleShortVersionString":"2.3.4","CFBundleVersion":"77",)"
                               R"("LauncherBundleIdentifier":"com.example.launcher","Number":5})");
    const Bundle bundle(app + "/Contents/MacOS/Vessamont_Connect");
    EXPECT_EQ(bundle.shortVersion(), "2.3.4");
    EXPECT_EQ(bundle.build(), "77");
    EXPECT_EQ(bundle.bundleIdentifier(), "com.example.app");
    EXPECT_EQ(bundle.launcherBundleIdentifier(), "com.example.launcher");
    EXPECT_EQ(bundle.infoValue("CFBundleName"), "Example");
    // The key exists but holds the JSON number 5, which is not turned into "5": it reads the same
    // as an absent key.
    EXPECT_EQ(bundle.infoValue("Number"), std::nullopt);
    EXPECT_EQ(bundle.infoValue("Missing"), std::nullopt);
    EXPECT_EQ(bundle.bundlePath(), app);
    EXPECT_EQ(bundle.resourcePath(), app + "/Contents/Resources");
    EXPECT_EQ(bundle.executablePath(), app + "/Contents/MacOS/Vessamont_Connect");

    // Set after the bundle was constructed and had already answered once, so resourcePath() has to
    // consult the environment at the time of the call.
    ScopedEnvironmentVariable overridden("VESSAMONT_RESOURCES", "/srv/resources");
    EXPECT_EQ(bundle.resourcePath(), "/srv/resources");
}

TEST(Bundle, OutsideABundleTheBuildsValuesApply) {
    ScopedEnvironmentVariable resources("VESSAMONT_RESOURCES", std::nullopt);
    const std::string dir = TestEnvironment::makeTempDir("plain-");
    // An info file that is not laid out as a bundle's is not the program's.
    TestEnvironment::writeFile(dir + "/Info.json", R"({"CFBundleVersion":"999"})");
    // With no Contents/MacOS above the tool, both paths become the executable's own folder, and
    // 999 must not show up as the build.
    const Bundle bundle(dir + "/bin/tool");
    EXPECT_EQ(bundle.shortVersion(), VESSAMONT_EXPECTED_SHORT_VERSION);
    EXPECT_EQ(bundle.build(), VESSAMONT_EXPECTED_BUILD);
    EXPECT_EQ(bundle.bundleIdentifier(), VESSAMONT_EXPECTED_BUNDLE_ID);
    EXPECT_EQ(bundle.bundlePath(), dir + "/bin");
    EXPECT_EQ(bundle.resourcePath(), dir + "/bin");
}

TEST(Bundle, ADamagedInfoFileGivesNoValues) {
    const std::string app = TestEnvironment::makeTempDir("damaged-") + "/X.app";
    TestEnvironment::writeFile(app + "/Contents/Info.json", "{not json");
    const Bundle bundle(app + "/Contents/MacOS/X");
    // The bundle path depends on the folder layout, not on whether the JSON parses.
    EXPECT_EQ(bundle.bundlePath(), app);
    EXPECT_FALSE(bundle.build().empty()); // falls back to the build's values
}

TEST(Bundle, MainIsThisExecutable) {
    const auto& bundle = Bundle::main();
    EXPECT_EQ(bundle.executablePath(), std::string(VESSAMONT_BINARY_DIR) + "/tests/platform_tests");
    // Compares addresses: repeated calls hand out the same object.
    EXPECT_EQ(&bundle, &Bundle::main());
}
