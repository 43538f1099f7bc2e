// The listing of the server's shares against fake smbutil, showmount and mdutil, a scripted volume
// list and a private automount list; the front-end sync and the mount observers.
#include <gtest/gtest.h>

#include "support/FakeToolbox.h"
#include "vessamont/SharesTestSupport.h"

using testsupport::FakeToolbox;
using vessamont::AutoMountShare;
using vessamont::Share;
using vessamont::Shares;
using Rule = FakeToolbox::Rule;
using Response = FakeToolbox::Response;

namespace {

// Checks how share rows are put together: smbutil output gives the SMB names, showmount output the
// export paths, the stored automounts the automount flag, and the volume list which rows are
// mounted. A test installs the fake tools with serve(), scripts the fixture's system object, calls
// into Shares and mostly compares the rows through listed(). Rows come with the SMB shares first
// and the exports after them, and the tests index them by that order. Shares::shared() keeps the
// last listing, which the mount observers then update in place.
const std::string kSmb = "/usr/bin/smbutil";
const std::string kShowmount = "/usr/bin/showmount";
const std::string kMdutil = "/usr/bin/mdutil";
// The rules match on the whole argument list, so a change to the command line in Shares has to be
// repeated here, or the fake answers with its fallback status 64.
const std::vector<std::string> kView = {"view", "-g", "//@smbshare"};
const std::vector<std::string> kExports = {"-e", "fennestra"};

std::string fixture() {
    return testsupport::TestEnvironment::readFile(std::string(VESSAMONT_TEST_FIXTURES) + "/shares/smbutil-view.txt");
}

// A plain copy of a row, so that whole lists compare in one expectation. The flags default to
// false and an expected row may stop early: {"media", "smb", ""} is unmounted, while a tail of
// true, false, true means mounted, no automount, indexed.
struct Listed {
    std::string name, type, mountPath;
    bool mounted = false, automount = false, indexing = false;
    bool operator==(const Listed&) const = default;
};

// GoogleTest picks this up to print rows when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Listed& l) {
    return out << l.name << "/" << l.type << "/" << l.mountPath << (l.mounted ? " mounted" : "")
               << (l.automount ? " automount" : "") << (l.indexing ? " indexing" : "");
}

// Takes a snapshot: later changes to the Share objects do not reach the result. The pointers must
// not be null.
std::vector<Listed> listed(const std::vector<std::shared_ptr<Share>>& shares) {
    std::vector<Listed> result;
    for (const auto& s : shares) {
        result.push_back({s->name(), s->connectionType(), s->mountPath(), s->isMounted(), s->isAutoMountEnabled(),
                          s->isSpotlightIndexingEnabled()});
    }
    return result;
}

class SharesListing : public sharestest::SharesTest {
protected:
    // Can be called again within a test to replace the answers. It also resets mdutil to "Indexing
    // disabled", so a test that wants its own mdutil rule has to install it after this call.
    void serve(const std::string& table, const std::string& exports, int viewStatus = 0, int exportsStatus = 0) {
        tools.install(kSmb, {Rule{kView, {Response{table, viewStatus}}}}, Response{"", 64});
        tools.install(kShowmount, {Rule{kExports, {Response{exports, exportsStatus}}}}, Response{"", 64});
        tools.install(kMdutil, {}, Response{"\tIndexing disabled.\n", 0});
    }
    FakeToolbox tools;
};

TEST_F(SharesListing, WithoutTheServerNothingIsAskedAndAnEmptyListIsStored) {
    serve(fixture(), "");
    system.serverFound = false;
    EXPECT_TRUE(Shares::getAllShares().empty());
    // No recorded call at all shows that the server check comes before the first tool is started.
    EXPECT_TRUE(tools.calls().empty());
    // A stored empty list is distinct from no value, which means that no listing has been made
    // yet.
    ASSERT_TRUE(Shares::shared().allShares().has_value());
    EXPECT_TRUE(Shares::shared().allShares()->empty());
}

TEST_F(SharesListing, SmbNamesComeWholeFromTheTypeColumnAndFailuresAreLogged) {
    const std::string header = "Share                                           Type    Comments\n"
                               "-------------------------------\n";
    struct Case {
        const char* what;
        std::string output;
        int status;
        std::vector<std::string> names;
        std::optional<std::string> logLine;
    };
    // A failing status discards even a complete table, and output that is not UTF-8 is logged like
    // empty output. A table without disk shares gives no value but logs nothing. Without a header
    // there is no type column to cut at, so the name is the first word and "Time Machine Disk"
    // yields "Time"; a line too short to reach the column, "tiny Disk", is read the same way.
    const Case cases[] = {
        {"fixture", fixture(), 0, {"media", "Time Machine", "\xC3\x89quipe"}, "SUCCESS /usr/bin/smbutil view -g"},
        {"tool fails", fixture(), 1, {}, "ERROR /usr/bin/smbutil view -g smbshare failed terminationStatus status not 0"},
        {"empty output", "", 0, {}, "ERROR /usr/bin/smbutil view -g smbshare pipe data is empty, no returned data"},
        {"not UTF-8", "media\xFF   Disk\n", 0, {}, "ERROR /usr/bin/smbutil view -g smbshare pipe data is empty, no returned data"},
        {"no disk share", header + "IPC$                                            Pipe    IPC Service\n", 0, {}, std::nullopt},
        {"no header: first word", "  media Disk\n\tTime Machine Disk\n", 0, {"media", "Time"}, "SUCCESS /usr/bin/smbutil view -g"},
        {"short line after the header", header + "tiny Disk\n", 0, {"tiny"}, "SUCCESS /usr/bin/smbutil view -g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is compared as a whole below, so lines from the previous case would fail this
        // one.
        system.logLines.clear();
        serve(c.output, "", c.status);
        const auto names = Shares::getSmbShareNames();
        // An empty names list in a case stands for no value, not for a present but empty list.
        if (c.names.empty()) {
            EXPECT_FALSE(names.has_value());
        } else {
            ASSERT_TRUE(names.has_value());
            EXPECT_EQ(*names, c.names);
        }
        if (c.logLine) {
            EXPECT_EQ(system.log(), std::vector<std::string>{*c.logLine});
        } else {
            EXPECT_TRUE(system.log().empty());
        }
    }
}

TEST_F(SharesListing, ExportsLoseOnlyTheLeadingPoolPrefix) {
    // Seven exports go in and three rows come out. "/mnt/tank/mnt/x" becomes "tank/mnt/x", its
    // inner "/mnt/" untouched, and the row's name is the last path component, "x". "/mnt" and
    // "/mnt/" give no row.
    serve("", "Exports list on fennestra:\n/mnt/tank/media  Everyone\n/mnt  Everyone\n/data/x 172.27.0.0/16\n"
              "/mnt/tank/mnt/x Everyone\n/ Everyone\n/mnt/ Everyone\n/data/bad\x01name Everyone\n");
    const auto shares = Shares::getAllShares();
    EXPECT_EQ(listed(shares), (std::vector<Listed>{{"media", "nfs", "tank/media"},
                                                   {"x", "nfs", "/data/x"},
                                                   {"x", "nfs", "tank/mnt/x"}}));
    EXPECT_TRUE(system.logged("Shares: not listing a share whose name is not one path component: /"));
    // The control byte is logged in escaped form, as a backslash followed by x01.
    EXPECT_TRUE(system.logged("Shares: not listing a share whose name is not one path component: bad\\x01name"));
    // A failing tool gives no exports, silently.
    serve("", "/mnt/tank/media Everyone\n", 0, 1);
    EXPECT_TRUE(Shares::getNfsExports().empty());
}

TEST_F(SharesListing, AutomountFlagsFollowTheStoredListByNameOrByPath) {
    serve(fixture(), "Exports list on fennestra:\n/mnt/tank/media Everyone\n/mnt/tank/photos Everyone\n");
    // Each entry matches on one key and misses on the other: the first has the name "media" but
    // the path "tank/media2", the second the path "tank/photos" but the name "other". A rule that
    // mixed up the two keys would flag the wrong rows.
    system.defaults->set("automounts", nlohmann::json::array({
                                           {{"amShareName", "media"}, {"amPath", "tank/media2"}, {"amConnectionType", "nfs"}},
                                           {{"amShareName", "other"}, {"amPath", "tank/photos"}, {"amConnectionType", "nfs"}},
                                       }));
    const auto shares = listed(Shares::getAllShares());
    // Three disk shares from the fixture plus two exports; the fixed indexes below depend on it.
    ASSERT_EQ(shares.size(), 5u);
    EXPECT_TRUE(shares[0].automount);  // SMB media: by name, whatever the entry's type
    EXPECT_FALSE(shares[1].automount); // Time Machine
    EXPECT_FALSE(shares[3].automount); // NFS media: its path is tank/media
    EXPECT_TRUE(shares[4].automount);  // NFS photos: by path
}

TEST_F(SharesListing, EachRowIsMarkedByItsOwnMountAndEachMountedShareIsProbedOnce) {
    serve(fixture(), "Exports list on fennestra:\n/mnt/tank/media Everyone\n/mnt/tank/photos Everyone\n");
    tools.install(kMdutil, {Rule{{"/Volumes/media", "-s"}, {Response{"/Volumes/media:\n\tIndexing enabled.\n", 0}}}},
                  Response{"\tIndexing disabled.\n", 0});
    // The volume is spelled with a small é (C3 A9), the share with a capital É (C3 89), and they
    // still have to match.
    system.addVolume("\xC3\xA9quipe", "smb://smbshare/%C3%A9quipe/"); // GVfs folds the name
    // The URL's path, less "/mnt/", equals the export's "tank/media", so this marks the NFS row
    // and leaves the SMB row of the same name alone.
    system.addVolume("media", "nfs://vessamont/mnt/tank/media/");
    system.addVolume("photos", "file:///run/media/user/photos"); // a local disk of an export's name
    const auto shares = listed(Shares::getAllShares());
    EXPECT_EQ(shares, (std::vector<Listed>{{"media", "smb", ""},
                                          {"Time Machine", "smb", ""},
                                          {"\xC3\x89quipe", "smb", "", true},
                                          {"media", "nfs", "tank/media", true, false, true},
                                          {"photos", "nfs", "tank/photos"}}));
    // Two mounted rows, two probes. The path is made from the share's own spelling, with É, not
    // from the volume's.
    EXPECT_EQ(tools.calls(kMdutil), (std::vector<FakeToolbox::Call>{{kMdutil, {"/Volumes/\xC3\x89quipe", "-s"}},
                                                                    {kMdutil, {"/Volumes/media", "-s"}}}));
    // This goes by volume name alone: "media" counts although its volume is the NFS mount, and
    // "photos" although it is a local disk, which the rows above tell apart.
    EXPECT_EQ(Shares::mountedShareNames({"media", "\xC3\x89quipe", "Time Machine"}, {"photos"}),
              (std::vector<std::string>{"media", "photos", "\xC3\x89quipe"}));

    // The other way round, and both: each row follows its own mount only.
    system.volumes = {{"media", "smb://smbshare/media/"}, {"media", "nfs://vessamont/mnt/other/media/"}};
    auto again = listed(Shares::getAllShares());
    EXPECT_TRUE(again[0].mounted);
    EXPECT_FALSE(again[3].mounted);
    system.addVolume("media", "nfs://vessamont/mnt/tank/media/");
    again = listed(Shares::getAllShares());
    EXPECT_TRUE(again[0].mounted);
    EXPECT_TRUE(again[3].mounted);
}

TEST_F(SharesListing, UnreadableAutomountElementsAreSkippedAndLogged) {
    // The first entry has no amPath and is kept with an empty path, its type "SMB" left in
    // capitals. The second has a number for a name and the third is not an object, which makes the
    // two skipped entries counted below.
    system.defaults->set("automounts", nlohmann::json::array({
                                           {{"amShareName", "media"}, {"amConnectionType", "SMB"}},
                                           {{"amShareName", 5}},
                                           "text",
                                       }));
    const auto entries = Shares::getAutomounts();
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().name(), "media");
    EXPECT_EQ(entries->front().mountPath(), "");
    EXPECT_EQ(entries->front().connectionType(), "SMB");
    EXPECT_EQ(std::count_if(system.logLines.begin(), system.logLines.end(),
                            [](const std::string& l) { return l.starts_with("Shares: skipping an automount entry"); }),
              2);
    // A missing key and a value that is not an array both give no value, unlike an array with
    // unreadable elements, which still gives a list.
    system.defaults->remove("automounts");
    EXPECT_FALSE(Shares::getAutomounts().has_value());
    system.defaults->set("automounts", "media");
    EXPECT_FALSE(Shares::getAutomounts().has_value());
}

TEST_F(SharesListing, SyncSendsTheListAndFindShareListsAgain) {
    serve(fixture(), "");
    Shares::syncFrontEnd();
    const auto sent = calls(1);
    ASSERT_EQ(sent.size(), 1u);
    // The list travels as JSON text inside a single-quoted script argument, so the quoting is
    // undone first and the JSON parsed after it.
    const auto payload = bridgetest::singleQuotedArgument(sent[0], "setShares");
    ASSERT_TRUE(payload.has_value()) << sent[0];
    const auto json = nlohmann::json::parse(*payload);
    ASSERT_EQ(json.size(), 3u);
    // The key joins name and connection type, which keeps an SMB share and an export of the same
    // name apart.
    EXPECT_EQ(json[1].at("key"), "Time Machine-smb");
    EXPECT_TRUE(view->allOnMainThread());
    EXPECT_TRUE(system.logged("Shares: syncFrontEnd()"));

    // Without a server the payload is [].
    system.serverFound = false;
    Shares::syncFrontEnd();
    EXPECT_EQ(calls(2).back(), "setShares('[]');");

    // No web view: the listing still replaces the list, nothing is sent.
    system.serverFound = true;
    Shares::shared().setWebview(nullptr);
    // Clears the list left by the earlier syncs; otherwise the wait below would be satisfied at
    // once and prove nothing about the new listing.
    Shares::shared().setAllShares(std::nullopt);
    Shares::syncFrontEnd();
    testsupport::runMainUntil([] { return Shares::shared().allShares().has_value(); });
    // Lets queued main thread work finish, so that a wrongly sent call would show in the count,
    // which must stay at the two from before.
    testsupport::runMainUntilIdle();
    EXPECT_EQ(view->count(), 2u);

    tools.clearCalls();
    const auto found = Shares::findShare("Time Machine");
    EXPECT_EQ(found->name(), "Time Machine");
    // The lookup is case-sensitive, unlike the matching of volume names. A miss gives a Share with
    // an empty name and its flags off, not a null pointer.
    const auto none = Shares::findShare("time machine");
    EXPECT_EQ(none->name(), "");
    EXPECT_FALSE(none->isMounted() || none->isAutoMountEnabled());
    EXPECT_EQ(tools.calls(kSmb).size(), 2u); // a fresh listing each time
}

// The volume list holds the change when the notification comes; every row of the volume's name
// follows its own mount.
TEST_F(SharesListing, MountNotificationsMarkEachRowOfThatNameByItsOwnMount) {
    serve(fixture(), "Exports list on fennestra:\n/mnt/tank/media Everyone\n");
    // Before the first listing nothing is there to mark.
    const platform::UserInfo media = {{platform::Workspace::kVolumeLocalizedNameKey, std::string("media")}};
    system.addVolume("media", "nfs://vessamont/mnt/tank/media/");
    Shares::shared().shareWasMounted({platform::Workspace::kDidMountNotification, nullptr, media});
    EXPECT_FALSE(Shares::shared().allShares().has_value());

    // The listing has to start with nothing mounted, so that the marks checked below can only come
    // from the notifications.
    system.volumes.clear();
    // These pointers refer to the same objects the observers update, so the expectations see each
    // change without listing again.
    const auto shares = Shares::getAllShares();
    ASSERT_EQ(shares.size(), 4u);
    system.addVolume("media", "nfs://vessamont/mnt/tank/media/");
    Shares::shared().shareWasMounted({platform::Workspace::kDidMountNotification, nullptr, media});
    EXPECT_FALSE(shares[0]->isMounted()); // the SMB "media"
    EXPECT_TRUE(shares[3]->isMounted());  // the export
    system.addVolume("media", "smb://smbshare/media/");
    Shares::shared().shareWasMounted({platform::Workspace::kDidMountNotification, nullptr, media});
    EXPECT_TRUE(shares[0]->isMounted());
    EXPECT_TRUE(shares[3]->isMounted());
    EXPECT_FALSE(shares[1]->isMounted());
    // The folded name of an SMB mount marks its share.
    system.addVolume("\xC3\xA9quipe", "smb://smbshare/%C3%A9quipe/");
    Shares::shared().shareWasMounted({platform::Workspace::kDidMountNotification, nullptr,
                                      {{platform::Workspace::kVolumeLocalizedNameKey, std::string("\xC3\xA9quipe")}}});
    EXPECT_TRUE(shares[2]->isMounted());
    // Both "media" volumes are still in the list, and the rename must not clear their marks; the
    // next check of the SMB row would show it.
    Shares::shared().shareWasRenamed({platform::Workspace::kDidRenameVolumeNotification, nullptr, media});

    // The SMB share goes; the export of that name stays mounted.
    system.volumes.erase(system.volumes.begin() + 1);
    Shares::shared().shareWasUnMounted({platform::Workspace::kDidUnmountNotification, nullptr, {}});
    EXPECT_TRUE(shares[0]->isMounted()); // no volume name: nothing changes
    Shares::shared().shareWasUnMounted({platform::Workspace::kDidUnmountNotification, nullptr, media});
    EXPECT_FALSE(shares[0]->isMounted());
    EXPECT_TRUE(shares[3]->isMounted());
    EXPECT_TRUE(shares[2]->isMounted());
}

} // namespace
