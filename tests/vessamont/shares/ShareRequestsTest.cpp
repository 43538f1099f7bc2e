// The front end's requests on a share: mount and unmount with their outcomes, the automount list's
// changes, indexing and opening. The listing's tools are fakes; the volumes, the mounter and the
// indexing service are scripted.
#include <gtest/gtest.h>

#include <future>

#include "Vessamont_Connect/shell/Notifications.h"
#include "support/FakeToolbox.h"
#include "vessamont/SharesTestSupport.h"

using testsupport::FakeToolbox;
using vessamont::Share;
using vessamont::Shares;
using Rule = FakeToolbox::Rule;
using Response = FakeToolbox::Response;

namespace {

// The server's SMB listing. "Time Machine" contains a blank, so the tests also depend on the
// listing keeping such a name whole.
const std::string kTable = "Share                                           Type    Comments\n"
                           "-------------------------------\n"
                           "media                                           Disk    \n"
                           "Time Machine                                    Disk    \n";

// A request for the SMB share of that name with a single flag. The key chooses the flag, so the
// same helper serves mounting, automount and indexing requests.
nlohmann::json body(const std::string& name, bool flag, const char* key = "isMounted") {
    return {{"name", name}, {"connectionType", "smb"}, {key, flag}};
}

// Sets up a server with two SMB shares, "media" and "Time Machine", and one NFS export that is
// also called "media". A test sends a request through Share, then reads the script calls that
// reached the page and what the scripted system recorded.
class ShareRequests : public sharestest::SharesTest {
protected:
    void SetUp() override {
        SharesTest::SetUp();
        tools.install("/usr/bin/smbutil", {Rule{{"view", "-g", "//@smbshare"}, {Response{kTable, 0}}}});
        // The export /mnt/tank/media is listed as a share named "media" with the path
        // "tank/media": the last part gives the name, and the /mnt/ in front is dropped. Requests
        // have to use that shorter path.
        tools.install("/usr/bin/showmount", {Rule{{"-e", "fennestra"}, {Response{"/mnt/tank/media Everyone\n", 0}}}});
        tools.install("/usr/bin/mdutil", {}, Response{"\tIndexing disabled.\n", 0});
    }
    // A mounter that mounts: the share's own volume appears.
    void mountsSucceed() {
        // Stands in for the mounter: the result is the mount status, where 0 means success. The
        // volume has to be added as well, because a zero status without the share's own volume is
        // reported as a failure.
        system.mountAnswer = [this](const std::string& url) {
            if (url.starts_with("smb://smbshare/")) {
                const std::string segment = url.substr(15);
                const bool timeMachine = segment == "Time%20Machine";
                // The Time Machine volume appears in lower case, in its name and in its address,
                // so finding it again for the share "Time Machine" must not depend on capitals.
                system.addVolume(timeMachine ? "time machine" : segment,
                                 "smb://smbshare/" + (timeMachine ? std::string("time%20machine") : segment) + "/");
            } else {
                // The volume's root address is the mounted address with a slash at its end, so
                // comparing the two has to allow for that slash.
                system.addVolume("media", url + "/");
            }
            return 0;
        };
    }
    std::vector<std::string> automounts() {
        const auto stored = system.defaults->object("automounts");
        return stored ? std::vector<std::string>{stored->dump()} : std::vector<std::string>{};
    }
    FakeToolbox tools;
};

TEST_F(ShareRequests, MountReportsSuccessHidesTheOverlayAndSendsTheList) {
    mountsSucceed();
    system.credential = kivo::Credential("alice", "s3cret");
    Share::setMountStatus(body("media", true));
    // A successful mount makes three calls in a fixed order: the message, hiding the overlay, and
    // the list, which already shows the share as mounted.
    const auto sent = calls(3);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sharestest::argumentOf(sent[0], "showNotification"), R"({"message":"media was mounted successfully."})");
    EXPECT_EQ(sent[1], "hideAppLoader('');");
    EXPECT_EQ(sharestest::shareIn(sharestest::sharesOf(sent[2]), "media").value("isMounted", false), true) << sent[2];
    // The keychain's user and password are handed over as separate values; the address itself does
    // not contain them.
    EXPECT_EQ(system.mounts, (std::vector<sharestest::MountCall>{{"smb://smbshare/media", "alice", "s3cret"}}));
    EXPECT_TRUE(system.logged("set mount status for media: is mounted? true"));
    EXPECT_TRUE(system.logged("Mounted media"));
    // The request took one hold while it ran and gave it back. A count left at 1 would keep the
    // popover held after the work is done.
    EXPECT_EQ(system.holdCount->load(), 0);
    EXPECT_EQ(system.maxHolds.load(), 1);
    EXPECT_TRUE(view->allOnMainThread());
}

TEST_F(ShareRequests, MountFailuresAreReportedByName) {
    struct Case {
        const char* what;
        std::int32_t status;
        bool localVolume;
        std::string logLine;
    };
    // The first case returns status 0 and still fails, since the volume named "media" is a local
    // one. It is logged like the cancelled mount with -128, while the refused one with 5 logs the
    // address instead.
    const Case cases[] = {
        {"only a local volume of that name", 0, true, "Share: ERROR mounting SMB share user may have cancelled user creds media"},
        {"cancelled", -128, false, "Share: ERROR mounting SMB share user may have cancelled user creds media"},
        {"refused", 5, false, "Share: ERROR sharePath smb://smbshare/media Not Valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->clear();
        system.volumes.clear();
        // The first two cases expect the same log line, so a line left over from the first would
        // let the second pass without logging anything.
        system.logLines.clear();
        if (c.localVolume) {
            system.addVolume("media", "file:///run/media/user/media");
        }
        // The status is copied into the answer, which stays in the system after this turn of the
        // loop has ended.
        system.mountAnswer = [status = c.status](const std::string&) { return status; };
        Share::setMountStatus(body("media", true));
        const auto sent = calls(3);
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0], "showError('Could not mount media');");
        EXPECT_EQ(sent[1], "hideAppLoader('');");
        // The list is sent after a failed mount too, so the page's rows are brought back in line
        // with the real state.
        EXPECT_TRUE(sharestest::sharesOf(sent[2]).is_array());
        EXPECT_TRUE(system.logged(c.logLine));
    }
    // Without a keychain item the mount goes out without credentials.
    EXPECT_EQ(system.mounts.back(), (sharestest::MountCall{"smb://smbshare/media", "", ""}));
}

TEST_F(ShareRequests, NfsMountsTheExportByItsPathAndLogsTheSystemsAddress) {
    system.mountAnswer = [](const std::string&) { return -1; };
    EXPECT_FALSE(Share::mountNfsShare("tank/media")); // a negative status is no mount
    // Two forms of the address are in use: the mounter gets the plain location, while the log line
    // below carries the one with the mount options.
    EXPECT_EQ(system.mounts, (std::vector<sharestest::MountCall>{{"nfs://vessamont/mnt/tank/media", "", ""}}));
    EXPECT_TRUE(system.logged(
        "Share: ERROR sharePath nfs://intr,async,rw,readahead=64,dsize=65536,vers=4,rwsize=65536,vessamont/mnt/tank/media Not Valid"));
    mountsSucceed();
    // The same call succeeds now that the answer is 0 and the export's volume appears.
    EXPECT_TRUE(Share::mountNfsShare("tank/media"));
    // The mounter would still accept any address at this point, so the refusal comes from the
    // empty path itself.
    EXPECT_FALSE(Share::mountNfsShare(""));
}

// The server offers an SMB share and an NFS export both named "media": a request names its own by
// its kind (and export path), and each row is marked by its own mount.
TEST_F(ShareRequests, ARequestMountsTheShareOfItsOwnKind) {
    const nlohmann::json nfs = {{"name", "media"}, {"connectionType", "nfs"}, {"mountPath", "tank/media"}};
    const nlohmann::json smb = {{"name", "media"}, {"connectionType", "smb"}, {"mountPath", ""}};
    struct Case {
        const char* what;
        nlohmann::json share;
        std::string mounted; // the address mounted; empty: none, and the request fails
        // The expected isMounted of the two rows named "media" in the list sent afterwards. At
        // most one of them is true in a case, which shows that a mount does not mark the other
        // kind's row.
        bool smbMarked, nfsMarked;
    };
    // The kind is compared without regard to capitals, and an NFS request must also name the
    // export path. Without a kind the SMB share is taken, as it comes first in the list. A kind or
    // path that fits nothing ends in an error, although a share of that name exists.
    const Case cases[] = {
        {"the NFS export", nfs, "nfs://vessamont/mnt/tank/media", false, true},
        {"the SMB share", smb, "smb://smbshare/media", true, false},
        {"no kind: the first of that name", {{"name", "media"}}, "smb://smbshare/media", true, false},
        {"a kind in capitals", {{"name", "media"}, {"connectionType", "NFS"}, {"mountPath", "tank/media"}},
         "nfs://vessamont/mnt/tank/media", false, true},
        {"an export path the server does not offer",
         {{"name", "media"}, {"connectionType", "nfs"}, {"mountPath", "other/media"}}, "", false, false},
        {"an NFS request without its path", {{"name", "media"}, {"connectionType", "nfs"}}, "", false, false},
        {"a kind the server does not offer", {{"name", "media"}, {"connectionType", "afp"}}, "", false, false},
    };
    // This mounter accepts whatever it is asked for, so the failures below can come only from
    // looking up the share.
    mountsSucceed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->clear();
        // A volume left from the previous case would still mark its row as mounted and spoil this
        // case's list.
        system.volumes.clear();
        system.mounts.clear();
        nlohmann::json request = c.share;
        request["isMounted"] = true;
        Share::setMountStatus(request);
        if (c.mounted.empty()) {
            // A share that is not found gives another sequence than a failed mount: the overlay
            // goes first, then the error. No address reaches the mounter.
            EXPECT_EQ(calls(2), (std::vector<std::string>{"hideAppLoader('');", "showError('Could not mount media');"}));
            EXPECT_TRUE(system.mounts.empty());
            continue;
        }
        const auto sent = calls(3);
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sharestest::argumentOf(sent[0], "showNotification"), R"({"message":"media was mounted successfully."})");
        ASSERT_EQ(system.mounts.size(), 1u);
        EXPECT_EQ(system.mounts[0].url, c.mounted);
        const auto list = sharestest::sharesOf(sent[2]);
        // The fallback is the opposite of the expected value, so a missing row or flag fails the
        // check instead of passing by accident.
        EXPECT_EQ(sharestest::shareIn(list, "media", "smb").value("isMounted", !c.smbMarked), c.smbMarked) << sent[2];
        EXPECT_EQ(sharestest::shareIn(list, "media", "nfs").value("isMounted", !c.nfsMarked), c.nfsMarked) << sent[2];
    }
}

// smbd gone during the request: the SMB "media" is not listed, and the NFS one is not taken instead.
TEST_F(ShareRequests, AnSmbRequestNeverFallsBackToTheExportOfThatName) {
    mountsSucceed();
    // Replaces the listing from SetUp with a failing one: no output and exit code 1. The NFS
    // export "media" is still offered by showmount.
    tools.install("/usr/bin/smbutil", {Rule{{"view", "-g", "//@smbshare"}, {Response{"", 1}}}});
    Share::setMountStatus({{"name", "media"}, {"connectionType", "smb"}, {"mountPath", ""}, {"isMounted", true}});
    // The error is the right outcome here: mounting the export would give the user a different
    // share from the one that was asked for.
    EXPECT_EQ(calls(2), (std::vector<std::string>{"hideAppLoader('');", "showError('Could not mount media');"}));
    EXPECT_TRUE(system.mounts.empty());
    EXPECT_TRUE(system.volumes.empty());

    // Unmounting the SMB share leaves the export of that name mounted.
    system.addVolume("media", "nfs://vessamont/mnt/tank/media/");
    view->clear();
    Share::setMountStatus({{"name", "media"}, {"connectionType", "smb"}, {"isMounted", false}});
    // The mounted volume fits by name but belongs to the export, so the unmount is refused and the
    // workspace is not asked at all.
    EXPECT_EQ(calls(2), (std::vector<std::string>{"hideAppLoader('');", "showError('Could not unmount media');"}));
    EXPECT_TRUE(system.unmounted.empty());
}

TEST_F(ShareRequests, AnUnknownShareEndsTheWaitWithAnError) {
    Share::setMountStatus(body("nothere", true));
    EXPECT_EQ(calls(2), (std::vector<std::string>{"hideAppLoader('');", "showError('Could not mount nothere');"}));
    view->clear();
    Share::setMountStatus(body("nothere", false));
    EXPECT_EQ(calls(2), (std::vector<std::string>{"hideAppLoader('');", "showError('Could not unmount nothere');"}));
    EXPECT_TRUE(system.mounts.empty());
    // The popover is not held for a share that was not found, so there is no hold to give back on
    // this path.
    EXPECT_EQ(system.maxHolds.load(), 0);
}

TEST_F(ShareRequests, UnmountNeedsTheSharesOwnMount) {
    system.addVolume("media", "smb://smbshare/media/");
    // A body without "isMounted" asks for an unmount.
    Share::setMountStatus({{"name", "media"}});
    EXPECT_EQ(calls(1), std::vector<std::string>{"hideAppLoader('');"});
    // Leaves time for a late call to arrive; without the wait, the count below would pass even if
    // a list were still on its way.
    testsupport::runMainFor(std::chrono::milliseconds(100));
    EXPECT_EQ(view->count(), 1u); // the list follows the workspace's notification, not the request
    ASSERT_EQ(system.unmounted.size(), 1u);
    // The volume is identified by its root address, not just by the name that it shares with
    // others.
    EXPECT_EQ(system.unmounted[0].rootUri, "smb://smbshare/media/");
    EXPECT_TRUE(system.logged("Share: Unmounted media"));

    // Only a local volume of that name: nothing is unmounted.
    view->clear();
    system.unmounted.clear();
    // The unmount above has already taken the SMB volume away, so this local one now stands alone
    // under the name.
    system.addVolume("media", "file:///run/media/user/media");
    Share::setMountStatus(body("media", false));
    EXPECT_EQ(calls(2), (std::vector<std::string>{"hideAppLoader('');", "showError('Could not unmount media');"}));
    EXPECT_TRUE(system.unmounted.empty());
    EXPECT_TRUE(system.logged("ERROR cannot umount the share there was an error"));

    // The workspace refuses.
    view->clear();
    // Both volumes are present now. The SMB one is chosen, and the workspace's refusal is what
    // makes the request fail.
    system.addVolume("media", "smb://smbshare/media/");
    system.unmountSucceeds = false;
    Share::setMountStatus(body("media", false));
    EXPECT_EQ(calls(2), (std::vector<std::string>{"hideAppLoader('');", "showError('Could not unmount media');"}));
    // The workspace was asked once and not again after its refusal. The page sees the same two
    // calls as when no volume was found.
    EXPECT_EQ(system.unmounted.size(), 1u);
}

TEST_F(ShareRequests, OverlappingRequestsHoldThePopoverUntilTheLastEnds) {
    std::promise<void> firstMayEnd, secondMayEnd;
    // Shared futures are used because they can be copied: the answer is stored as a copyable
    // function, which could not hold a plain future.
    std::shared_future<void> first = firstMayEnd.get_future().share(), second = secondMayEnd.get_future().share();
    system.mountAnswer = [first, second](const std::string& url) {
        (url.ends_with("media") ? first : second).wait();
        // Both mounts fail once they are let go. A failed mount makes three page calls, which is
        // what the counts 3 and 6 below rely on.
        return 5;
    };
    Share::setMountStatus(body("media", true));
    Share::setMountStatus(body("Time Machine", true));
    // Two holds at once show that the second request started while the first was still waiting in
    // its mount, and that neither blocks the main thread.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return system.holdCount->load() == 2; }));
    firstMayEnd.set_value();
    calls(3);
    // The first request has given back its own hold, and the second one's remains. With a simple
    // on/off flag the popover would already be free here.
    EXPECT_EQ(system.holdCount->load(), 1);
    secondMayEnd.set_value();
    // The view was not cleared, so the count covers both requests: three calls each.
    calls(6);
    EXPECT_EQ(system.holdCount->load(), 0);
}

TEST_F(ShareRequests, AutomountListChangesKeepOrderDuplicatesAndUnreadableEntries) {
    auto media = Share::fromDictionary({{"name", "media"}, {"connectionType", "smb"}});
    auto photos = Share::fromDictionary({{"name", "photos"}, {"connectionType", "nfs"}, {"mountPath", "tank/photos"}});

    // Removing with nothing stored writes nothing.
    Share::removeAutomount(*media);
    // The key must stay absent: a removal that changes nothing does not leave an empty list
    // behind.
    EXPECT_FALSE(system.defaults->object("automounts").has_value());

    // Adding appends without looking for an equal entry, so media, photos, media gives three
    // entries in that order. It also switches the flag on the record that was passed in.
    Share::addAutomount(*media);
    Share::addAutomount(*photos);
    Share::addAutomount(*media);
    EXPECT_TRUE(media->isAutoMountEnabled());
    EXPECT_EQ(*system.defaults->object("automounts"),
              nlohmann::json::parse(R"([{"amShareName":"media","amPath":"","amConnectionType":"smb"},
                                        {"amShareName":"photos","amPath":"tank/photos","amConnectionType":"nfs"},
                                        {"amShareName":"media","amPath":"","amConnectionType":"smb"}])"));
    Share::removeAutomount(*media); // both go
    EXPECT_FALSE(media->isAutoMountEnabled());
    Share::removeAutomount(*photos);
    EXPECT_EQ(*system.defaults->object("automounts"), nlohmann::json::array()); // the key stays, empty

    // "SMB" is another type; a number-valued element survives every change; a missing amPath is written back.
    system.defaults->set("automounts", nlohmann::json::parse(R"([{"amShareName":"media","amConnectionType":"SMB"},
                                                                  {"amShareName":7},
                                                                  {"amShareName":"media","amPath":"","amConnectionType":"smb","x":"y"}])"));
    // Of the three entries just the last one is removed: its extra "x" does not stop the match,
    // while "SMB" differs from "smb". The entry with the number cannot be read as an automount but
    // keeps its place, and photos is then added at the end.
    Share::removeAutomount(*media);
    Share::addAutomount(*photos);
    EXPECT_EQ(*system.defaults->object("automounts"),
              nlohmann::json::parse(R"([{"amShareName":"media","amPath":"","amConnectionType":"SMB"},
                                        {"amShareName":7},
                                        {"amShareName":"photos","amPath":"tank/photos","amConnectionType":"nfs"}])"));

    // An unreadable value is replaced when adding and left alone when removing.
    system.defaults->set("automounts", "junk");
    Share::removeAutomount(*media);
    EXPECT_EQ(*system.defaults->object("automounts"), "junk");
    Share::addAutomount(*media);
    // The text "junk" is gone, and the new list holds the added share as its single entry.
    EXPECT_EQ(system.defaults->object("automounts")->size(), 1u);
}

TEST_F(ShareRequests, AutomountIsSwitchedOnOnlyForAMountedShare) {
    // The observer writes into this vector by reference, so it is declared before the observation
    // and is destroyed after it.
    std::vector<std::string> statusTexts;
    auto observation = system.center->addObserver(vessamont::kNotificationUpdateStatusLabel, nullptr,
                                                  [&](const platform::Notification& n) {
                                                      if (const auto* text = platform::userInfoValue<std::string>(
                                                              n.userInfo, vessamont::kUserInfoStatusLabel)) {
                                                          statusTexts.push_back(*text);
                                                      }
                                                  });
    // The share is not mounted, so the request is turned down: the overlay goes, the list shows
    // the flag still off, a status text gives the advice and nothing is stored.
    Share::setAutoMountEnabled(body("media", true, "isAutoMountEnabled"));
    auto sent = calls(2);
    EXPECT_EQ(sent[0], "hideAppLoader('');");
    // The fallback is true, so a row without the flag would fail here.
    EXPECT_EQ(sharestest::shareIn(sharestest::sharesOf(sent[1]), "media").value("isAutoMountEnabled", true), false);
    EXPECT_EQ(statusTexts, std::vector<std::string>{"Mount the share and try again"});
    EXPECT_FALSE(system.defaults->object("automounts").has_value());

    view->clear();
    system.addVolume("media", "smb://smbshare/media/");
    Share::setAutoMountEnabled(body("media", true, "isAutoMountEnabled"));
    sent = calls(2);
    // The log line gives the flag before and after the change.
    EXPECT_TRUE(system.logged("Share: set share media connect at launch: false -> true"));
    EXPECT_EQ(sharestest::shareIn(sharestest::sharesOf(sent[1]), "media").value("isAutoMountEnabled", false), true)
        << sent[1];

    view->clear();
    Share::setAutoMountEnabled(body("media", false, "isAutoMountEnabled"));
    calls(2);
    // Switching off leaves an empty list under the key. The check after the refused export request
    // below compares against this same empty list.
    EXPECT_EQ(*system.defaults->object("automounts"), nlohmann::json::array());

    // The SMB share's mount does not count for the export of the same name; the export's own does,
    // and its entry is the export's.
    view->clear();
    const nlohmann::json nfs = {{"name", "media"}, {"connectionType", "nfs"}, {"mountPath", "tank/media"},
                                {"isAutoMountEnabled", true}};
    // The SMB volume added earlier is still mounted here. A check by name alone would accept it
    // and store an entry for an export that is not mounted.
    Share::setAutoMountEnabled(nfs);
    calls(2);
    // One text comes from the first refusal and one from this one; the two requests that succeeded
    // in between added none.
    EXPECT_EQ(statusTexts.size(), 2u);
    EXPECT_EQ(*system.defaults->object("automounts"), nlohmann::json::array());
    view->clear();
    // Replaces the whole volume list, so that just the export's own mount is left.
    system.volumes = {{"media", "nfs://vessamont/mnt/tank/media/"}};
    Share::setAutoMountEnabled(nfs);
    sent = calls(2);
    EXPECT_EQ(*system.defaults->object("automounts"),
              nlohmann::json::parse(R"([{"amShareName":"media","amPath":"tank/media","amConnectionType":"nfs"}])"));
    // The kind has to be given to find the row, since the list holds two shares named "media".
    EXPECT_EQ(sharestest::shareIn(sharestest::sharesOf(sent[1]), "media", "nfs").value("isAutoMountEnabled", false), true);
}

TEST_F(ShareRequests, IndexingNeedsTheSharesOwnMount) {
    system.addVolume("media", "smb://smbshare/media/");
    Share::setSpotlightIndex(body("media", true, "isSpotlightIndexingEnabled"));
    auto sent = calls(3);
    // The message goes to the page as a JSON object, as it does after a successful mount, whereas
    // errors are sent as plain text through showError.
    EXPECT_EQ(sharestest::argumentOf(sent[0], "showNotification"), R"({"message":"Indexing enabled for media"})");
    // The list is made on its own queue: it comes after the overlay went down.
    EXPECT_EQ(sent[1], "hideAppLoader('');");
    EXPECT_TRUE(sharestest::sharesOf(sent[2]).is_array());

    view->clear();
    system.spotlightSucceeds = false;
    // A missing flag counts as off, just as a missing "isMounted" asks for an unmount.
    Share::setSpotlightIndex({{"name", "media"}, {"connectionType", "smb"}}); // no flag: off
    sent = calls(3);
    // No reason is known here, so the message is a single line without anything under it.
    EXPECT_EQ(sent[0], "showError('Unindexing failed for media');");
    EXPECT_TRUE(system.logged("ERROR failed to unindex share media"));

    // A local volume of that name is never indexed.
    view->clear();
    system.volumes = {{"media", "file:///run/media/user/media"}};
    // The service would succeed again, so the failure below can come only from the missing mount.
    system.spotlightSucceeds = true;
    Share::setSpotlightIndex(body("media", true, "isSpotlightIndexingEnabled"));
    sent = calls(3);
    // The doubled backslash puts the two characters \n into the call, which the script reads as a
    // line break. The log line below gives the same reason after a colon instead.
    EXPECT_EQ(sent[0], "showError('Indexing failed for media\\nThe share is not mounted.');");
    EXPECT_TRUE(system.logged("ERROR failed to index share media: The share is not mounted."));
    // Three requests were made, but the service was called for the first two only: the mount is
    // checked before it is asked.
    EXPECT_EQ(system.spotlightCalls, (std::vector<std::string>{"on media", "off media"}));
    // The hold was given back after the success and after both failures.
    EXPECT_EQ(system.holdCount->load(), 0);
}

// The page's request gets one error with the reason on the line under it.
TEST_F(ShareRequests, AFailedIndexingSaysWhyUnderTheMessage) {
    system.addVolume("media", "smb://smbshare/media/");
    auto environment = system.environment();
    // A text returned from this function is the reason for a failure. It takes the place of the
    // plain switch, which gives no reason.
    environment.enableSpotlightExplained = [](const std::string& name) -> std::optional<std::string> {
        return "mdutil: /Volumes/" + name + ": not a local folder";
    };
    // The changed copy has to be installed before the request is sent, since the request works
    // with the environment set here.
    vessamont::Shares::setEnvironment(std::move(environment));
    Share::setSpotlightIndex(body("media", true, "isSpotlightIndexingEnabled"));
    const auto sent = calls(3);
    EXPECT_EQ(sent[0], "showError('Indexing failed for media\\nmdutil: /Volumes/media: not a local folder');");
    // The reason must be part of the one error, not a second one. rfind with position 0 tests
    // whether the call starts with the text.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& s) { return s.rfind("showError(", 0) == 0; }), 1);
    EXPECT_TRUE(system.spotlightCalls.empty()); // the plain switch is not asked as well
}

TEST_F(ShareRequests, SelectShareOpensTheRootOfItsOwnMountOnly) {
    system.addVolume("media", "file:///run/media/user/media");
    // The volume has the right name but is a local folder, so nothing is opened.
    Share::selectShare(body("media", true));
    EXPECT_TRUE(system.opened.empty());
    system.addVolume("time machine", "smb://smbshare/time%20machine/");
    // The path in the request plays no part: "/etc" is ignored and the mounted volume's own root
    // address is opened. The name matches the volume although their capitals differ.
    Share::selectShare({{"name", "Time Machine"}, {"connectionType", "smb"}, {"mountPath", "/etc"}});
    EXPECT_EQ(system.opened, std::vector<std::string>{"smb://smbshare/time%20machine/"});
    // Opening holds the popover as well, with one hold at a time and none left at the end. The
    // checks follow the calls directly, so the work is done before selectShare returns.
    EXPECT_EQ(system.maxHolds.load(), 1);
    EXPECT_EQ(system.holdCount->load(), 0);
}

} // namespace
