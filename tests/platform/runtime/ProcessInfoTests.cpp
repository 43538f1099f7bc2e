/*
 * Checks version parsing, the choice of the reported system version, the description text and the
 * processor and memory figures. Parsing is tested on plain strings first, then through an
 * environment variable that stands in for the system's version. The description test rewrites a
 * release file under the test root between calls, so it passes only if the file is read again each
 * time.
 */
#include "Platform/runtime/ProcessInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

using platform::OperatingSystemVersion;
using platform::ProcessInfo;
using testsupport::ScopedEnvironmentVariable;
using testsupport::TestEnvironment;

TEST(ProcessInfo, ParsesVersionTexts) {
    struct Case {
        std::string text;
        OperatingSystemVersion version;
    };
    // Reading stops at the first part that is not a number: "10..3" gives 10.0.0 and "11.2beta"
    // keeps 11.2. A fourth part is dropped, and missing parts count as 0.
    const std::vector<Case> cases = {
        {"14.0", {14, 0, 0}}, {"10.15.7", {10, 15, 7}}, {"13", {13, 0, 0}},   {"12.6.1.9", {12, 6, 1}},
        {"11.2beta", {11, 2, 0}}, {"", {0, 0, 0}},      {"abc", {0, 0, 0}},   {"10..3", {10, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessInfo::parseVersion(c.text), c.version) << c.text;
    }
    // Parts compare as numbers, 9 below 10; compared as text, "10.9" would come after "10.10".
    EXPECT_LT(ProcessInfo::parseVersion("10.9"), ProcessInfo::parseVersion("10.10"));
    EXPECT_TRUE(ProcessInfo::parseVersion("10.15").atLeast(10, 13));
    EXPECT_FALSE(ProcessInfo::parseVersion("10.12").atLeast(10, 13));
}

TEST(ProcessInfo, TheVersionIsASetting) {
    {
        ScopedEnvironmentVariable version("VESSAMONT_OS_VERSION", "10.13.6");
        EXPECT_EQ(ProcessInfo::operatingSystemVersion(), (OperatingSystemVersion{10, 13, 6}));
    }
    // Unset, empty and unreadable settings all end at 14.0.0, not at the 0.0.0 that parseVersion
    // gives for text without a number.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("garbage")}) {
        ScopedEnvironmentVariable version("VESSAMONT_OS_VERSION", value);
        EXPECT_EQ(ProcessInfo::operatingSystemVersion(), (OperatingSystemVersion{14, 0, 0})) << value.value_or("unset");
    }
}

TEST(ProcessInfo, TheVersionTextIsTheSystemsOwnDescription) {
    const std::string osRelease = TestEnvironment::sysroot() + "/etc/os-release";
    TestEnvironment::writeFile(osRelease, "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    EXPECT_EQ(ProcessInfo::operatingSystemVersionString(), "Debian GNU/Linux 12 (bookworm)");
    TestEnvironment::writeFile(osRelease, "PRETTY_NAME='Single \"quoted\"'\n");
    EXPECT_EQ(ProcessInfo::operatingSystemVersionString(), "Single \"quoted\"");
    TestEnvironment::writeFile(osRelease, "PRETTY_NAME=Bare\n");
    EXPECT_EQ(ProcessInfo::operatingSystemVersionString(), "Bare");
    // With the file gone there must still be some text, whatever it says.
    std::remove(osRelease.c_str());
    EXPECT_FALSE(ProcessInfo::operatingSystemVersionString().empty());
}

TEST(ProcessInfo, ProcessorsAndMemoryComeFromTheSystem) {
    EXPECT_EQ(ProcessInfo::activeProcessorCount(), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GE(ProcessInfo::processorCount(), ProcessInfo::activeProcessorCount());
    EXPECT_EQ(ProcessInfo::physicalMemory(),
              static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
}
