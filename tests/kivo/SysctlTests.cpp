/*
 * Checks the kernel-value reader twice: against an in-memory table that a test fills itself, and
 * against the kernel of the machine that runs the tests. The table tests put names, bytes or
 * failures into table_ and read them back through sysctl, which shares that table, so a change
 * made between two reads must show in the second. Errors are caught by thrownBy and compared as
 * values. The machine tests take their expected values from uname, sysinfo, sysconf and the
 * cpufreq files, so they need Linux.
 */
#include "KivoClientKit/KernSysctl.h"

#include <gtest/gtest.h>

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>

#include "support/TableSysctlBackend.h"

using kivo::Sysctl;
using testsupport::TableSysctlBackend;

namespace {

// Runs the test against a table kernel.
class SysctlTableTest : public ::testing::Test {
protected:
    // Has to stay above sysctl: members are initialised in order of declaration, and sysctl is
    // built from this pointer.
    std::shared_ptr<TableSysctlBackend> table_ = std::make_shared<TableSysctlBackend>();
    Sysctl sysctl{table_};
};

// Turns a thrown Sysctl::Error into a return value that a test can compare. An exception of
// another type passes through and fails the test in GoogleTest.
template <class Read>
Sysctl::Error thrownBy(Read read) {
    try {
        read();
    } catch (const Sysctl::Error& error) {
        return error;
    }
    // ADD_FAILURE records the failure but does not leave the function, so the test fails even
    // where unknown() is the very error it expects.
    ADD_FAILURE() << "no Sysctl::Error thrown";
    return Sysctl::Error::unknown();
}

// Takes int so that characters and values such as 0xC3 fit in one list; std::byte converts from
// neither without the cast.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) {
        out.push_back(static_cast<std::byte>(v));
    }
    return out;
}

} // namespace

TEST_F(SysctlTableTest, KeysForNameAreCutToTheNamesOwnLength) {
    table_->addName("kern.hostname", {1, 10});
    table_->addName("net.inet.tcp.mssdflt", {4, 2, 6, 3});
    EXPECT_EQ(sysctl.keysForName("kern.hostname"), (Sysctl::Keys{1, 10}));
    EXPECT_EQ(sysctl.keysForName("net.inet.tcp.mssdflt"), (Sysctl::Keys{4, 2, 6, 3}));
}

TEST_F(SysctlTableTest, FailedCallsMapErrnoToPosixErrorOrUnknown) {
    struct Case {
        int errnoValue;
        Sysctl::Error expected;
    };
    const Case cases[] = {
        {ENOENT, Sysctl::Error::posixError(ENOENT)},
        {EPERM, Sysctl::Error::posixError(EPERM)},
        {0, Sysctl::Error::unknown()},      // a failure without errno
        {99999, Sysctl::Error::unknown()},  // no POSIX error has this number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        // Looking up a name and reading by keys can fail separately, so both are set up. Each
        // round reuses the same name and keys and has to replace the failure of the round before.
        table_->failName("a.b", c.errnoValue);
        table_->failRead({9, 9}, c.errnoValue);
        const auto byName = thrownBy([&] { sysctl.keysForName("a.b"); });
        EXPECT_EQ(byName.kind(), c.expected.kind());
        EXPECT_EQ(byName.posixCode(), c.expected.posixCode());
        EXPECT_EQ(thrownBy([&] { sysctl.dataForKeys({9, 9}); }), c.expected);
        EXPECT_EQ(thrownBy([&] { sysctl.stringForKeys(9, 9); }), c.expected);
        // A failed read must surface as its errno error, not as a size mismatch.
        EXPECT_EQ(thrownBy([&] { sysctl.valueOfType<std::int32_t>(9, 9); }), c.expected);
    }
}

TEST_F(SysctlTableTest, TypedReadsCheckTheValuesSize) {
    table_->addName("hw.memsize", {6, 24});
    // This number is 2 to the power of 34, so a reader that dropped the upper 32 bits would return
    // 0.
    table_->setNumber<std::uint64_t>({6, 24}, 17179869184ULL);
    table_->setBytes({6, 99}, {});

    EXPECT_EQ(sysctl.valueOfType<std::uint64_t>(6, 24), 17179869184ULL);
    EXPECT_EQ(sysctl.valueOfType<std::uint64_t>(Sysctl::Keys{6, 24}), 17179869184ULL);
    EXPECT_EQ(sysctl.valueOfType<std::uint64_t>(std::string("hw.memsize")), 17179869184ULL);
    // Eight stored bytes asked for as four, then no bytes asked for as four: a mismatch in either
    // direction throws instead of cutting or padding the value.
    EXPECT_EQ(thrownBy([&] { sysctl.valueOfType<std::int32_t>(6, 24); }), Sysctl::Error::invalidSize());
    EXPECT_EQ(thrownBy([&] { sysctl.valueOfType<std::int32_t>(6, 99); }), Sysctl::Error::invalidSize());
    const auto data = sysctl.dataForKeys({6, 24});
    EXPECT_EQ(data.size(), 8U);
}

TEST_F(SysctlTableTest, TextsEndAtTheirFirstZeroAndMustBeUtf8) {
    table_->addName("kern.hostname", {1, 10});
    table_->setText({1, 10}, "büro-mac");
    table_->setBytes({1, 11}, bytes({'a', 'b'}));          // no terminating zero
    table_->setBytes({1, 12}, bytes({'a', 0, 'b', 0}));    // cut at the first zero
    // 0xC3 opens a two-byte sequence whose second byte must lie between 0x80 and 0xBF; 0x28 does
    // not.
    table_->setBytes({1, 13}, bytes({'a', 0xC3, 0x28, 0})); // broken UTF-8
    // A value of no bytes is expected to throw below, not to read as an empty text.
    table_->setBytes({1, 14}, {});

    EXPECT_EQ(sysctl.stringForKeys(1, 10), "büro-mac");
    EXPECT_EQ(sysctl.stringForName("kern.hostname"), "büro-mac");
    EXPECT_EQ(sysctl.stringForKeys(1, 11), "ab");
    EXPECT_EQ(sysctl.stringForKeys(1, 12), "a");
    EXPECT_EQ(thrownBy([&] { sysctl.stringForKeys(1, 13); }), Sysctl::Error::malformedUTF8());
    EXPECT_EQ(thrownBy([&] { sysctl.stringForKeys(1, 14); }), Sysctl::Error::malformedUTF8());
}

TEST_F(SysctlTableTest, GettersReadTheirKeysAndFallBackWithoutThrowing) {
    struct TextGetter {
        const char* name;
        std::string (Sysctl::*get)() const;
        Sysctl::Keys keys;
    };
    const TextGetter texts[] = {
        {"hostName", &Sysctl::hostName, {1, 10}}, {"machine", &Sysctl::machine, {6, 1}},
        {"model", &Sysctl::model, {6, 2}},        {"osRelease", &Sysctl::osRelease, {1, 2}},
        {"osType", &Sysctl::osType, {1, 1}},      {"osVersion", &Sysctl::osVersion, {1, 65}},
        {"version", &Sysctl::version, {1, 4}},
    };
    for (const auto& getter : texts) {
        SCOPED_TRACE(getter.name);
        // The key has no value yet, so the getter falls back to an empty text. It must not
        // remember that result, because the next read expects the new value.
        EXPECT_EQ((sysctl.*getter.get)(), "");
        table_->setText(getter.keys, std::string("value of ") + getter.name);
        EXPECT_EQ((sysctl.*getter.get)(), std::string("value of ") + getter.name);
    }

    EXPECT_EQ(sysctl.activeCPU(), 0);
    EXPECT_EQ(sysctl.osRev(), 0);
    EXPECT_EQ(sysctl.memSize(), 0U);
    // The widths matter, since a typed read rejects other sizes: four bytes for the processor
    // count and the revision, eight for the memory.
    table_->setNumber<std::int32_t>({6, 25}, 6);
    table_->setNumber<std::int32_t>({1, 3}, 199506);
    table_->setNumber<std::uint64_t>({6, 24}, 8589934592ULL);
    EXPECT_EQ(sysctl.activeCPU(), 6);
    EXPECT_EQ(sysctl.osRev(), 199506);
    EXPECT_EQ(sysctl.memSize(), 8589934592ULL);

    // A value of the wrong size is a failed query, not a crash.
    table_->setNumber<std::uint64_t>({6, 25}, 6);
    EXPECT_EQ(sysctl.activeCPU(), 0);
}

#if !defined(__aarch64__) && !defined(__arm64__)
// This getter goes through a name, so it has two steps that can fail, the lookup and the read, and
// both must end in 0.
TEST_F(SysctlTableTest, CpuFreqReadsTheNamedClockAndIsZeroWhenUnknown) {
    EXPECT_EQ(sysctl.cpuFreq(), 0); // unknown name
    table_->addName("hw.cpufrequency", {6, 15});
    EXPECT_EQ(sysctl.cpuFreq(), 0); // known name, no value
    table_->setNumber<std::int64_t>({6, 15}, 3600000000LL);
    EXPECT_EQ(sysctl.cpuFreq(), 3600000000LL);
}
#endif

// The machine's own kernel.
TEST(SysctlSystemTest, NamesAndErrorsOfThisMachine) {
    const Sysctl sysctl;
    EXPECT_EQ(sysctl.keysForName("kern.hostname"), (Sysctl::Keys{1, 10}));
    EXPECT_EQ(sysctl.keysForName("hw.memsize"), (Sysctl::Keys{6, 24}));
    EXPECT_EQ(thrownBy([&] { sysctl.keysForName("no.such.name"); }), Sysctl::Error::posixError(ENOENT));
    EXPECT_EQ(thrownBy([&] { sysctl.valueOfType<std::int32_t>(6, 24); }), Sysctl::Error::invalidSize());
}

TEST(SysctlSystemTest, GettersMatchThisMachine) {
    const Sysctl sysctl;
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);

    EXPECT_EQ(sysctl.hostName(), names.nodename);
    EXPECT_EQ(sysctl.stringForKeys(1, 10), names.nodename);
    EXPECT_EQ(sysctl.machine(), names.machine);
    EXPECT_EQ(sysctl.osRelease(), names.release);
    EXPECT_EQ(sysctl.osType(), names.sysname);
    EXPECT_EQ(sysctl.osVersion(), names.version);
    EXPECT_NE(sysctl.version().find(names.release), std::string::npos);
    // totalram counts blocks of mem_unit bytes. The cast widens it before the multiplication,
    // which could otherwise overflow where it has 32 bits.
    EXPECT_EQ(sysctl.memSize(), static_cast<std::uint64_t>(info.totalram) * info.mem_unit);
    EXPECT_EQ(sysctl.activeCPU(), sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_EQ(sysctl.osRev(), 0); // Linux has no kernel revision number

    // The clock is the cpufreq driver's nominal one, or 0 where the machine does not tell it.
    std::int64_t kiloHertz = 0;
    // The order decides: the maximum frequency is used only when the base frequency cannot be read
    // or is not positive.
    for (const char* path : {"/sys/devices/system/cpu/cpu0/cpufreq/base_frequency",
                             "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"}) {
        std::ifstream in(path);
        if (in >> kiloHertz && kiloHertz > 0) {
            break;
        }
        kiloHertz = 0;
    }
#if defined(__aarch64__) || defined(__arm64__)
    EXPECT_EQ(sysctl.cpuFreq(), 0);
#else
    // The files give kilohertz and the getter hertz, so 3600000 in the file means 3600000000 here.
    EXPECT_EQ(sysctl.cpuFreq(), kiloHertz * 1000);
#endif
}
