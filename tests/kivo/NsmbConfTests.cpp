// ~/Library/Preferences/nsmb.conf: the engine's two writers and the performance-line controller.
#include <gtest/gtest.h>

#include <thread>

#include "EngineHarness.h"
#include "KivoClientKit/SMBPerformanceController.h"

using enginetest::EngineHarness;
using kivo::SMBPerformanceController;

namespace {

// The lines the engine writes in every whole-file case. The expected texts are put together from
// this, kPerf and section(), and the order matters: performance line first, server section last.
const std::string kBase = "[default]\nsigning_required=no\nprotocol_vers_map=6\n";
const std::string kPerf = "port445=netbios_only\n";

std::string nsmbPath() { return EngineHarness::home() + "/Library/Preferences/nsmb.conf"; }
// The leading line feed is part of the section: it makes the empty line that separates it from
// what stands above. Adding or removing a section has to add or remove that line as well.
std::string section(const std::string& address) { return "\n[smbshare]\naddr=" + address + "\n"; }

} // namespace

TEST(NsmbConf, WholeFileFromOptions) {
    struct Case {
        std::string name;
        nlohmann::json options;
        std::string expected;
    };
    // An absent address leaves the section out, while an empty one still writes "addr=" with
    // nothing after it. A value that is no address drops the section only; the rest is written and
    // the call succeeds. The one with a line break would otherwise put its own [default] head and
    // signing_required=yes into the file.
    const std::vector<Case> cases = {
        {"no options", nlohmann::json::object(), kBase},
        {"performance off", {{"isSmbPerformanceEnhancerOn", false}}, kBase},
        {"performance on", {{"isSmbPerformanceEnhancerOn", true}}, kBase + kPerf},
        {"address", {{"serverIpAddress", "10.0.0.5"}}, kBase + section("10.0.0.5")},
        {"both", {{"isSmbPerformanceEnhancerOn", true}, {"serverIpAddress", "10.0.0.5"}}, kBase + kPerf + section("10.0.0.5")},
        {"empty address", {{"serverIpAddress", ""}}, kBase + section("")},
        {"address with a line break", {{"serverIpAddress", "10.0.0.5\n[default]\nsigning_required=yes"}}, kBase},
        {"not an address", {{"serverIpAddress", "smbshare"}}, kBase},
    };
    for (const bool existing : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (existing ? " over an existing file" : " on a new file"));
            EngineHarness h;
            if (existing) {
                // Longer than the new contents on purpose. If the file were overwritten in place
                // without being cut, the tail of this text would remain and the comparison would
                // fail.
                EngineHarness::write(nsmbPath(), "[global]\nsomething=else\nlonger than the new file\n\n\n\n\n\n\n\n\n\n");
            }
            EXPECT_TRUE(h.engine->createOrUpdateNsmbConfFile(c.options));
            EXPECT_EQ(EngineHarness::read(nsmbPath()), c.expected);
            const auto log = h.takeLog();
            if (existing) {
                EXPECT_EQ(log.back(), "SUCCESS updating nsmb.conf file with kivo modifications");
            }
            if (c.name == "address with a line break" || c.name == "not an address") {
                ASSERT_FALSE(log.empty());
                // Only the start of the message is compared, and it must be the first entry, so
                // the error is logged before the success message of the write.
                EXPECT_EQ(log.front().rfind("ERROR nsmb.conf [smbshare] section left out", 0), 0u) << log.front();
            }
        }
    }
}

TEST(NsmbConf, UpdateReplacesOnlyTheServerSection) {
    struct Case {
        std::string name;
        // No value means that the file does not exist, which is different from an empty file. The
        // same holds for the expected state in after.
        std::optional<std::string> before;
        std::string address;
        std::optional<std::string> after;
    };
    // The old section runs from its head to the end of the file, so an [other] section below it is
    // lost too. The head must match the whole line: "[smbshare] " with a trailing blank is kept
    // and a new section is added after it. An invalid address acts like an empty one and only
    // removes the old section.
    const std::vector<Case> cases = {
        {"new address", kBase + kPerf + section("10.0.0.5"), "10.0.0.9", kBase + kPerf + section("10.0.0.9")},
        {"section added", kBase, "10.0.0.9", kBase + section("10.0.0.9")},
        {"section removed with its empty line", kBase + section("10.0.0.5"), "", kBase},
        {"later sections go with it", kBase + section("10.0.0.5") + "[other]\nx=1\n", "10.0.0.9",
         kBase + section("10.0.0.9")},
        {"a head with a trailing blank is no section head", kBase + "[smbshare] \naddr=1.1.1.1\n", "10.0.0.9",
         kBase + "[smbshare] \naddr=1.1.1.1\n" + section("10.0.0.9")},
        {"invalid address drops the old section only", kBase + section("10.0.0.5"), "10.0.0.9\nport445=x", kBase},
        {"no file stays no file", std::nullopt, "10.0.0.9", std::nullopt},
        {"unreadable file is left alone", std::string("[default]\n\xff\n"), "10.0.0.9", std::string("[default]\n\xff\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case has to start without the file, or the case with no file
        // would find what an earlier one wrote.
        EngineHarness h;
        if (c.before) {
            EngineHarness::write(nsmbPath(), *c.before);
        }
        h.engine->updateNsmbFile(c.address);
        if (c.after) {
            EXPECT_EQ(EngineHarness::read(nsmbPath()), *c.after);
        } else {
            EXPECT_FALSE(EngineHarness::exists(nsmbPath()));
        }
        EXPECT_EQ(h.takeLog().front(), "update nsmb file: " + c.address.substr(0, c.address.find('\n')));
    }
}

TEST(NsmbConf, EnableInsertsThePerformanceLineAfterTheProtocolLine) {
    struct Case {
        std::string name;
        std::optional<std::string> before;
        std::string after;
        bool result;
    };
    // Enabling first drops all empty lines, then inserts the performance line and one empty line
    // after the protocol line. That is why a canonical file keeps its gap before [smbshare], while
    // an already enabled one loses it. When no place for the line is found the result is false,
    // yet the file is still rewritten without its empty lines and with a final line feed.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, kBase + kPerf, true},
        {"canonical with section", kBase + section("10.0.0.5"), kBase + kPerf + section("10.0.0.5"), true},
        {"canonical without section", kBase, kBase + kPerf + "\n", true},
        {"already enabled only loses empty lines", kBase + kPerf + "\n" + section("10.0.0.5"),
         kBase + kPerf + "[smbshare]\naddr=10.0.0.5\n", true},
        {"no [default] section", "signing_required=no\n\nprotocol_vers_map=6\n", "signing_required=no\nprotocol_vers_map=6\n",
         false},
        {"protocol line last without line feed", "[default]\nsigning_required=no\nprotocol_vers_map=6",
         "[default]\nsigning_required=no\nprotocol_vers_map=6\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        if (c.before) {
            EngineHarness::write(nsmbPath(), *c.before);
        }
        SMBPerformanceController controller(h.logger);
        EXPECT_EQ(controller.enableOrAppendSmbPerformanceEhancement(), c.result);
        EXPECT_EQ(EngineHarness::read(nsmbPath()), c.after);
    }
}

TEST(NsmbConf, EnablingTwiceKeepsOneLineAndDeleteThenEnableRestores) {
    EngineHarness h;
    EngineHarness::write(nsmbPath(), kBase + kPerf + section("10.0.0.5"));
    SMBPerformanceController controller(h.logger);

    EXPECT_TRUE(controller.deleteSmbPerformanceSettings());
    // Deleting takes the text of the line but leaves its line feed, so two empty lines now stand
    // before the section.
    EXPECT_EQ(EngineHarness::read(nsmbPath()), kBase + "\n" + section("10.0.0.5"));
    EXPECT_FALSE(controller.smbPerformanceEhancementEnabledStatus());

    EXPECT_TRUE(controller.enableOrAppendSmbPerformanceEhancement());
    // Both empty lines are dropped and one comes back with the inserted line, which restores the
    // starting text exactly.
    EXPECT_EQ(EngineHarness::read(nsmbPath()), kBase + kPerf + section("10.0.0.5"));
    EXPECT_TRUE(controller.enableOrAppendSmbPerformanceEhancement());
    // The line is already there, so nothing is inserted and the separating empty line goes without
    // a replacement.
    EXPECT_EQ(EngineHarness::read(nsmbPath()), kBase + kPerf + "[smbshare]\naddr=10.0.0.5\n");
    EXPECT_TRUE(controller.smbPerformanceEhancementEnabledStatus());
}

TEST(NsmbConf, MissingAndUnreadableFiles) {
    EngineHarness h;
    SMBPerformanceController controller(h.logger);
    // Deleting, appending and asking for the status must not create the file; enabling is the
    // controller call that does, as the table above shows.
    EXPECT_FALSE(controller.deleteSmbPerformanceSettings());
    EXPECT_FALSE(controller.appendSmbPerformanceSettings());
    EXPECT_FALSE(controller.smbPerformanceEhancementEnabledStatus());
    EXPECT_FALSE(EngineHarness::exists(nsmbPath()));

    // The performance line is present, but the last line is not valid UTF-8. The text as a whole
    // counts as unreadable, so the status is false and the file stays byte for byte the same.
    const std::string invalid = "[default]\nport445=netbios_only\n\xc3\x28\n";
    EngineHarness::write(nsmbPath(), invalid);
    EXPECT_FALSE(controller.enableOrAppendSmbPerformanceEhancement());
    EXPECT_FALSE(controller.deleteSmbPerformanceSettings());
    EXPECT_FALSE(controller.smbPerformanceEhancementEnabledStatus());
    EXPECT_EQ(EngineHarness::read(nsmbPath()), invalid);
    // The whole-file writer does not depend on the old contents, so it can replace a file that the
    // controller refuses to touch.
    EXPECT_TRUE(h.engine->createOrUpdateNsmbConfFile({{"isSmbPerformanceEnhancerOn", true}}));
    EXPECT_EQ(EngineHarness::read(nsmbPath()), kBase + kPerf);
}

TEST(NsmbConf, StatusAndAppend) {
    EngineHarness h;
    SMBPerformanceController controller(h.logger);
    EngineHarness::write(nsmbPath(), "[default]\n#port445=netbios_only\n");
    EXPECT_TRUE(controller.smbPerformanceEhancementEnabledStatus()); // any occurrence counts
    // Append uses the same loose test: the commented-out line counts as present, and nothing is
    // added.
    EXPECT_FALSE(controller.appendSmbPerformanceSettings());

    EngineHarness::write(nsmbPath(), kBase + section("10.0.0.5"));
    EXPECT_TRUE(controller.appendSmbPerformanceSettings());
    // The block goes to the very end, below the server section, and without a second [default]
    // head because the file already has one. The "[global]" file further down has none, so there
    // the head is written too.
    EXPECT_EQ(EngineHarness::read(nsmbPath()),
              kBase + section("10.0.0.5") + "signing_required=no\nprotocol_vers_map=6\n" + kPerf);
    // The single entry also shows that the refused append and the status query before it logged
    // nothing.
    EXPECT_EQ(h.takeLog(), std::vector<std::string>{"SUCCESS appened smb performance settings"});

    EngineHarness::write(nsmbPath(), "[global]\n");
    EXPECT_TRUE(controller.appendSmbPerformanceSettings());
    EXPECT_EQ(EngineHarness::read(nsmbPath()), "[global]\n" + kBase + kPerf);
}

TEST(NsmbConf, NsmbConfStringForms) {
    SMBPerformanceController controller(kivo::Logger::make(EngineHarness::home()));
    // The first argument adds the [default] head, the second the performance line. The two
    // protocol settings are there in all four forms.
    EXPECT_EQ(controller.nsmbConfString(true, true), kBase + kPerf);
    EXPECT_EQ(controller.nsmbConfString(true, false), kBase);
    EXPECT_EQ(controller.nsmbConfString(false, true), "signing_required=no\nprotocol_vers_map=6\n" + kPerf);
    EXPECT_EQ(controller.nsmbConfString(false, false), "signing_required=no\nprotocol_vers_map=6\n");
}

// Writers on several threads never see a half-written file: every state stays one of the forms
// the writers produce.
TEST(NsmbConf, ConcurrentWritersNeverTearTheFile) {
    EngineHarness h;
    EngineHarness::write(nsmbPath(), kBase + kPerf + section("10.0.0.5"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while threads are starting. The rest
        // is by reference, which holds because all threads are joined before h is destroyed.
        threads.emplace_back([&, t] {
            // Each thread has its own controller, so the writers cannot be kept apart by a lock
            // that belongs to one controller object.
            SMBPerformanceController controller(h.logger);
            for (int i = 0; i < 40; ++i) {
                // The offset t makes neighbouring threads start with different operations. Over 40
                // rounds each thread runs each of the four 10 times, 60 times in all across the
                // six threads.
                switch ((t + i) % 4) {
                case 0:
                    controller.enableOrAppendSmbPerformanceEhancement();
                    break;
                case 1:
                    controller.deleteSmbPerformanceSettings();
                    break;
                case 2:
                    h.engine->updateNsmbFile("10.0.0.5");
                    break;
                default:
                    h.engine->createOrUpdateNsmbConfFile(
                        {{"isSmbPerformanceEnhancerOn", true}, {"serverIpAddress", "10.0.0.5"}});
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::string text = EngineHarness::read(nsmbPath());
    // The last writer is not known, so only what all four operations leave in place is checked:
    // the three opening lines and the server address. The performance line may be there or not.
    EXPECT_EQ(text.rfind("[default]\nsigning_required=no\nprotocol_vers_map=6\n", 0), 0u) << text;
    EXPECT_NE(text.find("addr=10.0.0.5\n"), std::string::npos) << text;
}
