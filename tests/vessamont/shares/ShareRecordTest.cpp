// The share record: its front-end form both ways, the indexing rule, the automount entry and match,
// the mount addresses, and the setShares call as a real script engine reads it.
#include <gtest/gtest.h>

#ifdef VESSAMONT_HAVE_JSC
#include "support/ReceivedByScript.h"
#endif

#include "Vessamont_Connect/shares/Share.h"
#include "vessamont/SharesTestSupport.h"

using vessamont::AutoMountShare;
using vessamont::Share;
using vessamont::Shares;

namespace {

// Adds nothing to the shared fixture: it gives these tests a suite name of their own and the
// recording system whose log they read.
class ShareRecord : public sharestest::SharesTest {};

TEST_F(ShareRecord, FromDictionaryTakesOnlyValuesOfTheirOwnType) {
    // A body without keys still gives a usable record, with empty texts and flags that are off,
    // instead of an error.
    const auto empty = Share::fromDictionary(nlohmann::json::object());
    EXPECT_EQ(empty->name(), "");
    EXPECT_EQ(empty->connectionType(), "");
    EXPECT_EQ(empty->mountPath(), "");
    EXPECT_FALSE(empty->isMounted() || empty->isAutoMountEnabled() || empty->isSpotlightIndexingEnabled() ||
                 empty->connectAtLaunch() || empty->shouldAutoMount());

    // A JSON number or text is no Boolean, a number no text; a body that is no object is empty.
    const auto wrong = Share::fromDictionary(
        {{"name", 7}, {"isMounted", "true"}, {"isAutoMountEnabled", 1}, {"isSpotlightIndexingEnabled", 1.0}});
    EXPECT_EQ(wrong->name(), "");
    EXPECT_FALSE(wrong->isMounted() || wrong->isAutoMountEnabled() || wrong->isSpotlightIndexingEnabled());
    EXPECT_EQ(Share::fromDictionary(nlohmann::json::array({"media"}))->name(), "");

    // "key" and "canToggleSpotlightIndexing" belong to the front-end form, so a row that is sent
    // back carries them too; reading has to accept them beside the record's own fields.
    const auto full = Share::fromDictionary({{"name", "media"}, {"connectionType", "NFS"}, {"mountPath", "tank/media"},
                                             {"isMounted", true}, {"isAutoMountEnabled", true},
                                             {"isSpotlightIndexingEnabled", true}, {"connectAtLaunch", true},
                                             {"key", "ignored"}, {"canToggleSpotlightIndexing", false}});
    EXPECT_EQ(full->name(), "media");
    EXPECT_EQ(full->connectionType(), "NFS"); // stored unchanged
    EXPECT_EQ(full->mountPath(), "tank/media");
    EXPECT_TRUE(full->isMounted() && full->isAutoMountEnabled() && full->isSpotlightIndexingEnabled() &&
                full->connectAtLaunch());
}

TEST_F(ShareRecord, FrontEndFormLowerCasesTheTypeAndLogsOneLinePerCall) {
    const auto nfs = Share::fromDictionary({{"name", "media"}, {"connectionType", "NFS"}, {"mountPath", "tank/media"},
                                            {"isMounted", true}});
    const auto form = nfs->toDictionary();
    // The key joins the name and the lower-case type, so "media" with "NFS" gives "media-nfs", and
    // an SMB share of the same name gets a different key.
    EXPECT_EQ(form, nlohmann::json({{"key", "media-nfs"},
                                    {"name", "media"},
                                    {"connectionType", "nfs"},
                                    {"mountPath", "tank/media"},
                                    {"isMounted", true},
                                    {"isAutoMountEnabled", false},
                                    {"isSpotlightIndexingEnabled", false},
                                    {"canToggleSpotlightIndexing", true}}));
    // Reading back leaves the type as it is; the lower case comes from the writing side.
    EXPECT_EQ(Share::fromDictionary(form)->connectionType(), "nfs");

    const auto smb = Share::fromDictionary({{"name", "Time Machine"}, {"connectionType", "smb"}});
    const auto smbForm = smb->toDictionary();
    EXPECT_EQ(smbForm.at("mountPath"), "");
    EXPECT_EQ(smbForm.at("canToggleSpotlightIndexing"), true);
    (void)smb->toDictionary();
    const auto lines = system.log();
    // The SMB record was written twice above, so the line must appear exactly twice: once per
    // call, with no merging of equal lines.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Share: sync share Time Machine: smb - isMounted:false autoMount:false indexing:false"),
              2);
    EXPECT_TRUE(system.logged("Share: sync share media: nfs - isMounted:true autoMount:false indexing:false"));
}

TEST_F(ShareRecord, IndexingOfNfsSharesSwitchesFromTenFourteenOnWhileMounted) {
    struct Case {
        platform::OperatingSystemVersion os;
        bool mounted;
        bool canToggle;
    };
    // An NFS share needs both a system from 10.14 on and a mount. The version has to be compared
    // major number first: 11.2 has a smaller minor number than 10.14 but is newer, so it may
    // toggle.
    const Case cases[] = {
        {{10, 14, 0}, true, true}, {{10, 15, 7}, true, true}, {{10, 14, 0}, false, false},
        {{10, 13, 6}, true, false}, {{11, 2, 0}, true, true}, {{14, 0, 0}, true, true},
    };
    for (const auto& c : cases) {
        const auto nfs = Share::fromDictionary({{"name", "media"}, {"connectionType", "nfs"}, {"isMounted", c.mounted}});
        EXPECT_EQ(nfs->canToggleSpotlightIndexing(c.os), c.canToggle)
            << c.os.majorVersion << "." << c.os.minorVersion << " mounted " << c.mounted;
        const auto smb = Share::fromDictionary({{"name", "media"}, {"connectionType", "smb"}});
        // The SMB share is not mounted and still may toggle, on 10.13.6 as well: neither condition
        // applies to it.
        EXPECT_TRUE(smb->canToggleSpotlightIndexing(c.os));
    }
}

TEST_F(ShareRecord, AutomountEntryAndMatchCompareExactTexts) {
    const auto share = Share::fromDictionary({{"name", "media"}, {"connectionType", "smb"}});
    // These three texts identify a share in the automount list. An SMB share has no export path,
    // so its amPath is empty but present.
    EXPECT_EQ(share->automountDictionary(),
              (AutoMountShare::Dictionary{{"amShareName", "media"}, {"amPath", ""}, {"amConnectionType", "smb"}}));
    const auto entry = [](std::string name, std::string path, std::string type) {
        return AutoMountShare::parse({{"amShareName", name}, {"amPath", path}, {"amConnectionType", type}});
    };
    // Name, path and type must all be equal, capitals included; each of the three refused entries
    // below differs in just one of them.
    EXPECT_TRUE(share->matches(entry("media", "", "smb")));
    EXPECT_FALSE(share->matches(entry("media", "", "SMB")));
    EXPECT_FALSE(share->matches(entry("media", "tank/media", "smb")));
    EXPECT_FALSE(share->matches(entry("Media", "", "smb")));

    // A missing key reads as an empty text; other keys are dropped when written back.
    const auto partial = AutoMountShare::parse({{"amShareName", "media"}, {"amConnectionType", "SMB"}, {"x", "y"}});
    // The type keeps its capitals when written back, so an "SMB" entry stays one that a share of
    // type "smb" does not match.
    EXPECT_EQ(partial.dictionary(),
              (AutoMountShare::Dictionary{{"amShareName", "media"}, {"amPath", ""}, {"amConnectionType", "SMB"}}));
}

TEST_F(ShareRecord, MountAddressesEncodeEachSegment) {
    // The name is a single segment of the address, so a slash inside it becomes %2F instead of
    // starting a new segment. A percent sign becomes %25, and a letter outside ASCII is encoded
    // byte by byte: the two UTF-8 bytes C3 A9 give %C3%A9.
    const std::pair<std::string, std::string> smb[] = {
        {"media", "smb://smbshare/media"},
        {"Time Machine", "smb://smbshare/Time%20Machine"},
        {"a/b", "smb://smbshare/a%2Fb"},
        {"50%", "smb://smbshare/50%25"},
        {"\xC3\xA9", "smb://smbshare/%C3%A9"},
    };
    for (const auto& [name, url] : smb) {
        EXPECT_EQ(Share::smbMountURL(name), url);
    }

    // The version picks the form of the address, and the last argument of nfsMountURL is the
    // readahead figure, which the short form leaves out.
    const platform::OperatingSystemVersion highSierra{10, 13, 6}, current{14, 0, 0}, bigSur{11, 13, 0};
    EXPECT_EQ(Share::nfsMountURL("tank/media", highSierra, "64"), "nfs://vessamont/mnt/tank/media");
    EXPECT_EQ(Share::nfsMountURL("tank/media", current, "64"),
              "nfs://intr,async,rw,readahead=64,dsize=65536,vers=4,rwsize=65536,vessamont/mnt/tank/media");
    // Only 10.13 itself takes the short form: 11.13 has minor 13 too.
    EXPECT_EQ(Share::nfsMountURL("tank/media", bigSur, "16"),
              "nfs://intr,async,rw,readahead=16,dsize=65536,vers=4,rwsize=65536,vessamont/mnt/tank/media");
    // A path with a leading slash is taken as it stands, while one without goes under /mnt.
    // Slashes separate segments here and stay; the blank becomes %20.
    EXPECT_EQ(Share::nfsMountURL("/data/x y", highSierra, "64"), "nfs://vessamont/data/x%20y");
    // The "d" is written as \x64 because a hex escape takes in all hex digits that follow: \xA9
    // directly before a plain "d" would be read as one longer escape.
    EXPECT_EQ(Share::nfsMountLocation("tank/m\xC3\xA9\x64ia"), "nfs://vessamont/mnt/tank/m%C3%A9dia");
    EXPECT_EQ(Share::nfsMountLocation("/data/x"), "nfs://vessamont/data/x");
}

#ifdef VESSAMONT_HAVE_JSC
// Evaluates the call in the script engine and returns the text that setShares was given.
std::string receivedByScript(const std::string& call) { return testsupport::receivedByScript("setShares", call); }

TEST_F(ShareRecord, SetSharesCarriesQuotesBackslashesAndSeparatorsIntact) {
    // The bytes E2 80 A8 are U+2028, a line separator that older script engines treat as a line
    // end inside a string literal. The quote and the backslash would also break or change the
    // literal if they were not escaped.
    const std::string name = "it's a \\ share \xE2\x80\xA8 line";
    const auto share = Share::fromDictionary({{"name", name}, {"connectionType", "smb"}});
    const std::string call = Shares::setSharesCall({share});
    const std::string received = receivedByScript(call);
    const auto json = nlohmann::json::parse(received, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << received;
    EXPECT_EQ(json.at(0).at("name"), name);
    // Compares the whole text, so a field lost or changed on the way would show, not just a
    // damaged name.
    EXPECT_EQ(json.dump(), nlohmann::json::array({share->toDictionary()}).dump());
    // With no shares the argument is still valid JSON, an empty list, and not an empty text.
    EXPECT_EQ(receivedByScript(Shares::setSharesCall({})), "[]");
}
#endif

} // namespace
