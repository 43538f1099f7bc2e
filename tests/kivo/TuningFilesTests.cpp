// The NFS client and Myricom driver settings written to the home folder before the install.
#include <gtest/gtest.h>

#include "EngineHarness.h"

using enginetest::EngineHarness;

namespace {

// The whole expected file, with only the thread count and the read-ahead left open, so a change to
// any other line or to the line order fails the comparison.
std::string nfsText(const std::string& threads, const std::string& readAhead) {
    return "# nfs.conf: The NFS Configuration File\n"
           "# Orrenfell Optimized\n"
           "nfs.client.access_cache_timeout=30\n"
           "nfs.client.nfsiod_thread_max=" + threads + "\n"
           "nfs.client.access_for_getattr=1\n"
           "nfs.client.allow_async=1\n"
           "nfs.client.mount.options=retrycnt=10,rwsize=65536,dsize=16384,readahead=" + readAhead + ",rw,async\n"
           "nfs.client.nextdowndelay=15\n"
           "nfs.client.statfs_rate_limit=5\n"
           "# End Orrenfell Optimized\n";
}

std::string nfsPath() { return EngineHarness::home() + "/.tempnfs.conf"; }
std::string myricomPath() { return EngineHarness::home() + "/.tempmyricomsettings"; }

} // namespace

TEST(TuningFiles, NfsSettingsFromProcessorsAndReadAhead) {
    // The thread limit is one less than the processor count: 8 gives 7, and a single processor
    // gives 0.
    for (const auto& [processors, threads] : std::vector<std::pair<std::int64_t, std::string>>{{8, "7"}, {1, "0"}}) {
        EngineHarness::Options options;
        options.processorCount = processors;
        EngineHarness h(options);
        // The earlier file is longer than the new one and has other values, so leftover text at
        // the end would show if the file were not emptied first.
        EngineHarness::write(nfsPath(), nfsText("99", "128") + "# a longer earlier file\n# with more lines\n");
        h.engine->setNfsReadAhead("32");
        h.engine->createNfsConfFile();
        // The second call must replace the file rather than append to it, and it logs its own
        // success line.
        h.engine->createNfsConfFile();
        EXPECT_EQ(EngineHarness::read(nfsPath()), nfsText(threads, "32"));
        EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"SUCCESS created NFS temp file", "SUCCESS created NFS temp file"}));
    }
}

TEST(TuningFiles, MyricomSettingsOnlyWhereTheDriverFileExists) {
    EngineHarness h;
    h.engine->createMyricomSettingsFile();
    EXPECT_FALSE(EngineHarness::exists(myricomPath()));
    EXPECT_TRUE(h.takeLog().empty());

    // The content of this file plays no part in the expected text; its presence alone switches the
    // settings on.
    EngineHarness::write(EngineHarness::etc("myri_settings.conf"), "old\n");
    h.engine->createMyricomSettingsFile();
    const std::string text = EngineHarness::read(myricomPath());
    EXPECT_EQ(text, "net.myri10ge.en*.lro_cnt=8\nnet.myri10ge.en*.intr_coal_delay=5\n");
    // The lines have 27 and 35 characters with their line ends, 62 in all.
    EXPECT_EQ(text.size(), 62u);
    EXPECT_EQ(h.takeLog(), std::vector<std::string>{"SUCCESS creating myricomsettings file"});
}

TEST(TuningFiles, WriteFailureIsLoggedWithItsReason) {
    EngineHarness h;
    std::filesystem::create_directories(nfsPath()); // a folder where the file should go
    h.engine->createNfsConfFile();
    const auto log = h.takeLog();
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 matches only at the start, which leaves the wording of the reason
    // after the prefix open.
    EXPECT_EQ(log[0].rfind("ERROR something went wrong creating NFS temp file ", 0), 0u) << log[0];
    // Clears the path, so that the folder does not block a later test that writes this file.
    std::filesystem::remove_all(nfsPath());
}

TEST(TuningFiles, ASystemThatOwnsItsNfsSettingsKeepsThemAndSaysSoOnce) {
    EngineHarness::Options options;
    options.settings.systemOwnsNfsSettings = true;
    EngineHarness h(options);
    // With the driver file in place, a missing settings file can only come from
    // systemOwnsNfsSettings.
    EngineHarness::write(EngineHarness::etc("myri_settings.conf"), "old\n");
    h.engine->createMyricomSettingsFile();
    h.engine->createNfsConfFile();
    h.engine->createNfsConfFile();
    EXPECT_FALSE(EngineHarness::exists(nfsPath()));
    EXPECT_FALSE(EngineHarness::exists(myricomPath()));
    // Three calls across both methods share a single log line.
    EXPECT_EQ(h.takeLog(), std::vector<std::string>{
                               "nfs.conf and myri_settings.conf left alone: this system's NFS client keeps its own settings"});
}
