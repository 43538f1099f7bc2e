/*
 * Checks that a PCI device watcher reports the devices already in sysfs during start, and passes
 * on an arrival announced later. Both tests take the entry names of the sysfs PCI folder as the
 * truth and compare them with what the callbacks collect. The first looks as soon as start
 * returns, without running the main loop. The second needs root: it writes to a device's uevent
 * file, then runs the main loop until that device has been counted again.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Platform/system/PciDeviceWatcher.h"
#include "Platform/system/UdevPciDeviceWatcher.h"
#include "support/MainLoop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPciDevices = "/sys/bus/pci/devices";

// With the error code overload, a folder that cannot be opened gives an end iterator, so a machine
// without a PCI bus yields an empty set.
std::set<std::string> pciDevicesInSysfs() {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kPciDevices, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(PciDeviceWatcher, ReportsEveryDevicePresentBeforeStartReturns) {
    auto watcher = platform::PciDeviceWatcher::system();
    std::vector<std::string> added;
    int removed = 0;
    watcher->start({[&](const std::string& device) { added.push_back(device); },
                    [&](const std::string&) { ++removed; }});
    // The set drops repeats: three reports with one name twice would leave two, and the sizes
    // would differ.
    const std::set<std::string> reported(added.begin(), added.end());
    EXPECT_EQ(reported.size(), added.size()) << "a device was reported twice";
    EXPECT_EQ(reported, pciDevicesInSysfs());
    EXPECT_EQ(removed, 0);
}

// Runs on its own (RUN_SERIAL): it makes the kernel announce a device that is already there. Only
// "add" is ever written: a synthetic "remove" would drop a real device's udev state.
TEST(SerialPciDeviceWatcher, ASyntheticArrivalReachesTheWatcher) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to write a device's uevent file";
    }
    const auto present = pciDevicesInSysfs();
    if (present.empty()) {
        GTEST_SKIP() << "no PCI device in " << kPciDevices;
    }
    const std::string device = *present.rbegin();
    const std::string uevent = std::string(kPciDevices) + "/" + device + "/uevent";
    if (access(uevent.c_str(), W_OK) != 0) {
        GTEST_SKIP() << uevent << " is not writable here (" << std::strerror(errno) << "; /sys read-only?)";
    }

    auto watcher = platform::PciDeviceWatcher::system();
    std::vector<std::string> added, removed;
    const bool watching = watcher->start({[&](const std::string& d) { added.push_back(d); },
                                          [&](const std::string& d) { removed.push_back(d); }});
    ASSERT_TRUE(watching) << "the " << platform::UdevPciDeviceWatcher::monitorSource() << " monitor could not start";
    // The one report from start is the baseline; the arrival written below must raise this count
    // to 2.
    const auto atStart = std::count(added.begin(), added.end(), device);
    ASSERT_EQ(atStart, 1);

    {
        std::ofstream out(uevent);
        out << "add\n";
        // The stream buffers the text, so a write the kernel refuses shows in the stream's state
        // only after the flush.
        out.flush();
        if (!out) {
            GTEST_SKIP() << "writing " << uevent << " failed (" << std::strerror(errno) << "; /sys read-only?)";
        }
    }
    EXPECT_TRUE(testsupport::runMainUntil([&] { return std::count(added.begin(), added.end(), device) == 2; }, 10s))
        << "no arrival of " << device << " through the " << platform::UdevPciDeviceWatcher::monitorSource()
        << " monitor";
    EXPECT_TRUE(removed.empty());
}

} // namespace
