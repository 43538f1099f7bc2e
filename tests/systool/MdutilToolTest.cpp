// mdutil over a keyfile GSettings store holding a test copy of Tracker's schema; the stand-in runs
// as its own process, so each case gets the settings environment it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/Process.h"
#include "Platform/tools/MdutilTool.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

namespace {

using testsupport::ScopedEnvironmentVariable;
using testsupport::TestEnvironment;

// The default already holds one entry, so a test can see that switching a folder on adds to the
// list. The compiled schema reads it as &DESKTOP.
const std::string kSchema = R"(<schemalist>
  <schema id="org.freedesktop.Tracker3.Miner.Files" path="/org/freedesktop/tracker/miner/files/">
    <key name="index-recursive-directories" type="as"><default>['&amp;DESKTOP']</default></key>
  </schema>
</schemalist>
)";

class MdutilTest : public ::testing::Test {
protected:
    void SetUp() override {
        schemas_ = TestEnvironment::makeTempDir("schemas-");
        noSchemas_ = TestEnvironment::makeTempDir("no-schemas-");
        TestEnvironment::writeFile(schemas_ + "/tracker.gschema.xml", kSchema);
        // GSettings reads only the compiled form, which this writes beside the XML. A failed
        // assertion here keeps the test body from running.
        ASSERT_TRUE(platform::Process::run("/usr/bin/glib-compile-schemas", {schemas_}).succeeded());
        folder_ = TestEnvironment::makeTempDir("share-");
        std::filesystem::create_directories(folder_ + "/inner");
    }

    platform::ProcessResult mdutil(const std::vector<std::string>& arguments, bool withSchema = true) {
        // Named locals, so that the settings are in force for as long as the child process runs.
        ScopedEnvironmentVariable backend("GSETTINGS_BACKEND", "keyfile");
        ScopedEnvironmentVariable schemaDir("GSETTINGS_SCHEMA_DIR", withSchema ? schemas_ : noSchemas_);
        // GSettings also searches the data folders for schemas; pointing them at an empty folder
        // keeps a Tracker installed on the machine from answering, above all when withSchema is
        // false.
        ScopedEnvironmentVariable dataDirs("XDG_DATA_DIRS", noSchemas_);
        platform::ProcessOptions options;
        options.captureError = true;
        return platform::Process::runWithOptions(std::string(VESSAMONT_SYSTEM_TOOLS_DIR) + "/mdutil", arguments,
                                                 options);
    }

    std::string schemas_, noSchemas_, folder_;
};

} // namespace

TEST_F(MdutilTest, SwitchesAFolderOnAndOffInTrackersList) {
    const std::string disabled = folder_ + ":\n\tIndexing disabled.\n";
    const std::string enabled = folder_ + ":\n\tIndexing enabled.\n";
    // The share folder is not in the schema's default list, so the starting state is disabled.
    EXPECT_EQ(mdutil({"-s", folder_}).output, disabled);

    auto on = mdutil({"-i", "on", folder_});
    EXPECT_EQ(on.exitStatus, 0) << on.errorOutput;
    EXPECT_EQ(mdutil({"-s", folder_}).output, enabled);
    EXPECT_EQ(mdutil({folder_, "-s"}).output, enabled); // the listing's order of arguments
    // The inner folder was never switched on itself; it counts through the entry of the folder
    // above it.
    EXPECT_EQ(mdutil({"-s", folder_ + "/inner"}).output, folder_ + "/inner:\n\tIndexing enabled.\n");
    // Written to the user's own settings file, beside the entry that was there.
    const auto stored =
        platform::FileManager::readUtf8(TestEnvironment::configHome() + "/glib-2.0/settings/keyfile").value_or("");
    // The list's text form, with the default entry first: the change must extend the list rather
    // than replace it.
    EXPECT_NE(stored.find("'&DESKTOP', '" + folder_ + "'"), std::string::npos) << stored;

    EXPECT_EQ(mdutil({"-i", "on", folder_}).exitStatus, 0); // already on: listed once
    EXPECT_EQ(mdutil({"-i", "off", folder_}).exitStatus, 0);
    // One off has to undo both ons: a second entry left behind would still read as enabled.
    EXPECT_EQ(mdutil({"-s", folder_}).output, disabled);
}

// Reading the status needs no schema and exits 0, while a change that cannot be stored has to fail
// with 1 instead of passing unnoticed.
TEST_F(MdutilTest, WithoutTrackersSchemaStatusIsDisabledAndChangesFail) {
    auto status = mdutil({"-s", folder_}, false);
    EXPECT_EQ(status.exitStatus, 0);
    EXPECT_EQ(status.output, folder_ + ":\n\tIndexing disabled.\n");
    EXPECT_EQ(mdutil({"-i", "on", folder_}, false).exitStatus, 1);
    EXPECT_EQ(mdutil({"-E", folder_}, false).exitStatus, 1);
}

TEST_F(MdutilTest, AShareWithoutALocalFolderIsNeverIndexed) {
    const std::string share = "/Volumes/No Such Share";
    auto status = mdutil({"-s", share});
    EXPECT_EQ(status.exitStatus, 0);
    EXPECT_EQ(status.output, share + ":\n\tIndexing disabled.\n");
    // Both changing forms must refuse the share with 1, although its status above is answered
    // normally.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"-i", "on", share}, {"-E", share}}) {
        auto result = mdutil(arguments);
        EXPECT_EQ(result.exitStatus, 1);
        // GVfs may warn first about volume monitors this machine lacks.
        EXPECT_TRUE(result.errorOutput.ends_with("mdutil: " + share + ": not a local folder\n")) << result.errorOutput;
    }
    // Wrong usage has its own status, 64, apart from the 1 of a well-formed request that fails. An
    // on/off word other than those two and an empty command line both count as usage.
    EXPECT_EQ(mdutil({"-i", "maybe", folder_}).exitStatus, 64);
    EXPECT_EQ(mdutil({}).exitStatus, 64);
}

TEST(MdutilIndexedFolders, AFolderOrOneAboveItCounts) {
    using platform::tools::MdutilTool;
    // A slash at the end of a listed folder makes no difference.
    EXPECT_TRUE(MdutilTool::isIndexed("/srv/share", {"/srv/share/"}));
    EXPECT_TRUE(MdutilTool::isIndexed("/srv/share/inner", {"/srv"}));
    // The listed path is a prefix of this one as text, yet not a folder above it: the comparison
    // has to stop at a path separator.
    EXPECT_FALSE(MdutilTool::isIndexed("/srv/shared", {"/srv/share"}));
    // Indexing a folder says nothing about its parent.
    EXPECT_FALSE(MdutilTool::isIndexed("/srv", {"/srv/share"}));
    EXPECT_FALSE(MdutilTool::isIndexed("/srv/share", {}));
}
