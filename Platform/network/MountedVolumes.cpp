/*
 * Extracts the second field of each line of the kernel's mount table and undoes its octal escapes.
 */
#include "Platform/network/MountedVolumes.h"

#include "Platform/runtime/FileManager.h"

#include <sstream>

namespace platform {
namespace {

std::string decodeOctalEscapes(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound guarantees three characters after the backslash. In "/mnt/My\040Disk" the
        // digits 040 are octal for 32, a space; a backslash without three octal digits stays as it
        // is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

} // namespace

std::vector<std::string> MountedVolumes::parseMounts(const std::string& text) {
    std::vector<std::string> points;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device;
        std::string mountPoint;
        // Splitting at blanks comes before decoding, since a space inside a path is still escaped
        // at this point.
        if (fields >> device >> mountPoint) {
            points.push_back(decodeOctalEscapes(mountPoint));
        }
    }
    return points;
}

std::vector<std::string> MountedVolumes::mountPoints() {
    const auto text = FileManager::readBytes("/proc/self/mounts");
    return text ? parseMounts(*text) : std::vector<std::string>();
}

} // namespace platform
