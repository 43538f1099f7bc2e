/*
 * Checks the volume record from construction to coding: its initial values, the automount entry,
 * the JSON for the front end with its log line, the rule for switching indexing, equality, strict
 * decoding and use from two threads. Records with chosen fields mostly come from one helper that
 * goes through the setters, while the constructor tests pass an automount entry directly. The
 * spelling of the connection type runs through several tests: the record stores it as given, the
 * front-end form lower-cases it, the indexing rule ignores case and equality does not.
 */
#include "KivoClientKit/Volume.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "support/TestEnvironment.h"

using kivo::AutoMountEntry;
using kivo::Volume;
using testsupport::TestEnvironment;

namespace {

// Sets each field through its setter, so the type is stored exactly as passed, including upper
// case. The three flags default to false, which lets a test name only those it depends on.
std::shared_ptr<Volume> makeVolume(const std::string& name, const std::string& type, const std::string& path,
                                   bool mounted = false, bool autoMount = false, bool indexing = false) {
    auto volume = std::make_shared<Volume>();
    volume->setName(name);
    volume->setConnectionType(type);
    volume->setMountPath(path);
    volume->setIsMounted(mounted);
    volume->setIsAutoMountEnabled(autoMount);
    volume->setIsSpotlightIndexingEnabled(indexing);
    return volume;
}

} // namespace

// An entry without any keys must leave the defaults in place, above all the type "smb". The
// description joins name, type and path with single blanks and does not trim, so two empty fields
// around "smb" give " smb " with a blank on each side.
TEST(VolumeTest, PlainRecordAndEmptyAutomountEntryHoldTheInitialValues) {
    const Volume plain;
    const Volume fromEmpty(AutoMountEntry{});
    for (const Volume* v : {&plain, &fromEmpty}) {
        EXPECT_EQ(v->name(), "");
        EXPECT_EQ(v->connectionType(), "smb");
        EXPECT_EQ(v->mountPath(), "");
        EXPECT_FALSE(v->isMounted());
        EXPECT_FALSE(v->isAutoMountEnabled());
        EXPECT_FALSE(v->isSpotlightIndexingEnabled());
        EXPECT_EQ(v->description(), " smb ");
    }
    EXPECT_TRUE(plain.isEqual(&fromEmpty));
}

// The unknown key "other" goes in but must not come back out, because the settings are rebuilt
// from the three known fields and not from a kept copy of the entry. The whole map is compared, so
// an additional key would fail as well as a missing one.
TEST(VolumeTest, AutomountEntryRoundTripKeepsExactlyThreeEntries) {
    const Volume volume(AutoMountEntry{
        {"amShareName", "Media"}, {"amPath", "/Volumes/Media"}, {"amConnectionType", "nfs"}, {"other", "ignored"}});
    EXPECT_EQ(volume.name(), "Media");
    EXPECT_EQ(volume.mountPath(), "/Volumes/Media");
    EXPECT_EQ(volume.connectionType(), "nfs");
    EXPECT_FALSE(volume.isAutoMountEnabled()) << "an automount entry does not set the flag";
    EXPECT_EQ(volume.autoMountSettings(),
              (AutoMountEntry{{"amShareName", "Media"}, {"amPath", "/Volumes/Media"}, {"amConnectionType", "nfs"}}));
}

// Lower-casing belongs to getJSON alone. If the stored field were changed too, the automount
// settings and the description would lose the user's "NFS". The key is built from the name as it
// stands and the lowered type, giving "Media-nfs".
TEST(VolumeTest, UpperCaseTypeIsLowerCasedOnlyInTheFrontEndForm) {
    const auto volume = makeVolume("Media", "NFS", "/Volumes/Media", true);
    EXPECT_EQ(volume->autoMountSettings().at("amConnectionType"), "NFS");
    EXPECT_EQ(volume->description(), "Media NFS /Volumes/Media");
    EXPECT_EQ(volume->connectionType(), "NFS");

    const auto logger = kivo::Logger::make(TestEnvironment::makeTempDir("volume-log"));
    const nlohmann::json json = volume->getJSON(*logger);
    EXPECT_EQ(json["key"], "Media-nfs");
    EXPECT_EQ(json["connectionType"], "nfs");
    // NFS rule: mounted on the running system (14.0) may switch indexing.
    EXPECT_EQ(json["canToggleSpotlightIndexing"], true);
    // Only the mount flag changes between the two calls, so the different answer shows that
    // getJSON works the value out each time from the current state.
    volume->setIsMounted(false);
    EXPECT_EQ(volume->getJSON(*logger)["canToggleSpotlightIndexing"], false);
    logger->drain();
}

TEST(VolumeTest, FrontEndFormAndItsLogLine) {
    const std::string home = TestEnvironment::makeTempDir("volume-log");
    const auto logger = kivo::Logger::make(home);
    const auto volume = makeVolume("Media", "SMB", "/Volumes/Media", true, false, true);
    const nlohmann::json json = volume->getJSON(*logger);
    // Comparing whole objects fixes the set of keys as well as the values: a key added to getJSON
    // fails here until the expected text is extended.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"key":"Media-smb","name":"Media","connectionType":"smb",
        "mountPath":"/Volumes/Media","isMounted":true,"isAutoMountEnabled":false,
        "isSpotlightIndexingEnabled":true,"canToggleSpotlightIndexing":true})"));
    // The log must be drained before the file is read, otherwise the line might not be there yet.
    // A failed drain ends the test, since the count below would mean nothing.
    ASSERT_TRUE(logger->drain());
    // One log line: the timestamp, a blank and the text, with nothing after the last flag.
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4} )"
                          "sync share Media: smb - isMounted:true autoMount:false indexing:true");
    std::istringstream log(TestEnvironment::readFile(logger->logFilePath()));
    // Other log lines are allowed and not counted, but a second sync line for the same call would
    // make the count 2 and fail. regex_match has to cover the whole line, where regex_search would
    // accept additional text at either end.
    int matches = 0;
    for (std::string text; std::getline(log, text);) {
        matches += std::regex_match(text, line) ? 1 : 0;
    }
    EXPECT_EQ(matches, 1) << TestEnvironment::readFile(logger->logFilePath());
}

// One row of the indexing rule. The text in what becomes the last part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct ToggleCase {
    const char* what;
    const char* type;
    bool mounted;
    platform::OperatingSystemVersion os;
    bool want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ToggleCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.what; }

class VolumeToggleTest : public ::testing::TestWithParam<ToggleCase> {};

// The version is passed in, so the result does not depend on the system running the test. NFS
// needs both a mount and at least 10.14, while the other types in the rows are allowed even
// unmounted on 10.12.
TEST_P(VolumeToggleTest, NfsNeedsAMountOn1014OrLater) {
    const auto volume = makeVolume("Media", GetParam().type, "/Volumes/Media", GetParam().mounted);
    EXPECT_EQ(volume->canToggleSpotlightIndexing(GetParam().os), GetParam().want);
}

// The rows sit on both sides of each condition: 10.13.6 is refused and 10.14.0 accepted. The
// upper-case row on 10.13 guards the case-insensitive comparison: if "NFS" were not recognised as
// NFS, it would fall under the rule for other types and wrongly give true.
INSTANTIATE_TEST_SUITE_P(
    Versions, VolumeToggleTest,
    ::testing::Values(ToggleCase{"nfs_mounted_10_15", "nfs", true, {10, 15, 0}, true},
                      ToggleCase{"nfs_unmounted_10_15", "nfs", false, {10, 15, 0}, false},
                      ToggleCase{"nfs_mounted_10_14", "nfs", true, {10, 14, 0}, true},
                      ToggleCase{"nfs_mounted_10_13", "nfs", true, {10, 13, 6}, false},
                      ToggleCase{"upper_nfs_mounted_10_13", "NFS", true, {10, 13, 0}, false},
                      ToggleCase{"upper_nfs_mounted_10_15", "NFS", true, {10, 15, 0}, true},
                      // Compared as (major, minor): 11.4 is later than 10.14, so a minor-only test
                      // (4 < 14) would wrongly refuse it.
                      ToggleCase{"nfs_mounted_11_4", "nfs", true, {11, 4, 0}, true},
                      ToggleCase{"nfs_unmounted_11_4", "nfs", false, {11, 4, 0}, false},
                      ToggleCase{"smb_unmounted_10_12", "smb", false, {10, 12, 0}, true},
                      ToggleCase{"smb_mounted_14", "smb", true, {14, 0, 0}, true},
                      ToggleCase{"other_type", "afp", false, {10, 12, 0}, true}),
    [](const auto& param) { return std::string(param.param.what); });

// Mount state, automount and indexing do not count towards equality, so a record stays equal to
// itself across a mount. Name, path and type are compared without folding case or trimming blanks.
TEST(VolumeTest, EqualityByNamePathAndTypeExactly) {
    const auto media = makeVolume("Media", "smb", "/Volumes/Media");
    struct Case {
        const char* what;
        std::shared_ptr<Volume> other;
        bool equal;
    } cases[] = {
        {"same_fields_other_flags", makeVolume("Media", "smb", "/Volumes/Media", true, true, true), true},
        {"lower_case_name", makeVolume("media", "smb", "/Volumes/Media"), false},
        {"upper_case_type", makeVolume("Media", "SMB", "/Volumes/Media"), false},
        {"other_path", makeVolume("Media", "smb", "/Volumes/Media-1"), false},
        {"trailing_blank", makeVolume("Media ", "smb", "/Volumes/Media"), false},
        {"none", nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(media->isEqual(c.other), c.equal) << c.what;
        // Equality must hold in both directions. The null row has no object to call, so only the
        // first direction is checked, where a null argument must give false.
        if (c.other) {
            EXPECT_EQ(c.other->isEqual(media), c.equal) << c.what;
        }
    }
    EXPECT_TRUE(media->isEqual(media));
}

// The coded form keeps "NFS" in upper case, unlike the front-end form, so that a stored record
// comes back unchanged.
TEST(VolumeTest, CodingRoundTripAndStrictDecoding) {
    const auto volume = makeVolume("Media", "NFS", "/Volumes/Media", true, false, true);
    const nlohmann::json coded = volume->encode();
    EXPECT_EQ(coded, nlohmann::json::parse(R"({"name":"Media","connectionType":"NFS","mountPath":"/Volumes/Media",
        "isMounted":true,"isAutoMountEnabled":false,"isSpotlightIndexingEnabled":true})"));
    const auto decoded = Volume::decode(coded);
    ASSERT_NE(decoded, nullptr);
    // The coded forms are compared because isEqual ignores the flags and would miss a flag lost in
    // decoding.
    EXPECT_EQ(decoded->encode(), coded);

    // The added key holds text where the front-end form has a boolean, so decoding would be likely
    // to fail if it looked at the key.
    nlohmann::json extra = coded;
    extra["canToggleSpotlightIndexing"] = "ignored";
    EXPECT_NE(Volume::decode(extra), nullptr) << "other keys are not read";

    // Works on a copy, so each row differs from the valid form in a single key and its failure can
    // only come from that key.
    auto without = [&](const char* key) {
        nlohmann::json j = coded;
        j.erase(key);
        return j;
    };
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json j = coded;
        j[key] = std::move(value);
        return j;
    };
    // Values are not converted: the text "true" and the number 1 are both refused as flags, and a
    // null type does not fall back to "smb". The last row wraps a valid record in an array, which
    // must not be unwrapped.
    const struct {
        const char* what;
        nlohmann::json json;
    } failures[] = {
        {"missing_indexing", without("isSpotlightIndexingEnabled")},
        {"missing_name", without("name")},
        {"mounted_as_text", with("isMounted", "true")},
        {"mounted_as_number", with("isAutoMountEnabled", 1)},
        {"null_type", with("connectionType", nullptr)},
        {"path_as_number", with("mountPath", 3)},
        {"not_an_object", nlohmann::json::array({coded})},
    };
    for (const auto& f : failures) {
        // Declared inside the loop so that a message left by an earlier row cannot satisfy the
        // check for this one.
        std::string error;
        EXPECT_EQ(Volume::decode(f.json, &error), nullptr) << f.what;
        EXPECT_FALSE(error.empty()) << f.what;
    }
}

// One thread writes the flag and the path while this one reads. The values read are discarded
// because they depend on timing; only the state after the last write is certain.
TEST(VolumeTest, SharedRecordFlagsSetWhileOthersRead) {
    const auto volume = makeVolume("Media", "smb", "/Volumes/Media");
    // The lambda copies the shared pointer, so the thread holds its own share in the record.
    std::thread writer([volume] {
        for (int i = 0; i < 1000; ++i) {
            volume->setIsMounted(i % 2 == 0);
            volume->setMountPath("/Volumes/Media-" + std::to_string(i));
        }
    });
    for (int i = 0; i < 1000; ++i) {
        (void)volume->autoMountSettings();
        (void)volume->canToggleSpotlightIndexing({10, 15, 0});
    }
    // Joining first makes the writer's last round visible here. That round has i = 999, which is
    // odd, so the mount flag ends false and the path ends in "-999".
    writer.join();
    EXPECT_FALSE(volume->isMounted());
    EXPECT_EQ(volume->mountPath(), "/Volumes/Media-999");
}
