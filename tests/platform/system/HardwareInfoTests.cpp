// The model text from the firmware files, and the mount points from the kernel's mount list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Platform/network/MountedVolumes.h"
#include "Platform/system/HardwareInfo.h"
#include "support/TestEnvironment.h"

using testsupport::TestEnvironment;

namespace {

const std::string kDeviceTree = "/sys/firmware/devicetree/base/model";
const std::string kDmi = "/sys/class/dmi/id/product_name";

// Takes the whole sys tree out of the test root, so no model file is left from an earlier step.
// The error code overload keeps a failed removal from throwing.
void clearFirmware() {
    std::error_code ec;
    std::filesystem::remove_all(TestEnvironment::sysroot() + "/sys", ec);
}

} // namespace

TEST(HardwareInfo, ModelFromDeviceTreeElseDmi) {
    clearFirmware();
    EXPECT_EQ(platform::HardwareInfo::model(), std::nullopt);

    TestEnvironment::writeFile(TestEnvironment::sysroot() + kDmi, "MacBookPro18,3\n");
    EXPECT_EQ(platform::HardwareInfo::model(), "MacBookPro18,3");

    // The length 23 counts the 22 characters and the closing NUL, which the plain const char*
    // constructor would drop. The DMI file is still there, so this answer also shows that the
    // device tree wins.
    TestEnvironment::writeFile(TestEnvironment::sysroot() + kDeviceTree, std::string("Raspberry Pi 4 Model B\0", 23));
    EXPECT_EQ(platform::HardwareInfo::model(), "Raspberry Pi 4 Model B");

    // Both files exist but give no model: 0xff and 0xfe never occur in UTF-8, and the other file
    // is one empty line.
    TestEnvironment::writeFile(TestEnvironment::sysroot() + kDeviceTree, "\xff\xfe");
    TestEnvironment::writeFile(TestEnvironment::sysroot() + kDmi, "\n");
    EXPECT_EQ(platform::HardwareInfo::model(), std::nullopt);
    clearFirmware();
}

TEST(MountedVolumes, MountPointsWithEscapedBlanks) {
    // The escapes are octal: \040 is 32, a blank, and \134 is 92, a backslash.
    const std::string mounts = "/dev/sda1 / ext4 rw,relatime 0 0\n"
                               "proc /proc proc rw 0 0\n"
                               "//nas/media /Volumes/My\\040Share cifs rw 0 0\n"
                               "tmpfs /run/a\\134b tmpfs rw 0 0\n";
    EXPECT_EQ(platform::MountedVolumes::parseMounts(mounts),
              (std::vector<std::string>{"/", "/proc", "/Volumes/My Share", "/run/a\\b"}));
    const auto real = platform::MountedVolumes::mountPoints();
    EXPECT_NE(std::find(real.begin(), real.end(), "/"), real.end());
}
