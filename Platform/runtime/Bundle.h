#pragma once
// The main bundle: info values set by the build, and the resource folder
// (VESSAMONT_RESOURCES, otherwise found from the executable's own location).
#include <map>
#include <optional>
#include <string>

namespace platform {

class Bundle {
public:
    static const Bundle& main();
    // The bundle of the program at `executablePath` (tests lay out their own bundles).
    explicit Bundle(std::string executablePath);
    // The text values of "<bundlePath>/Contents/Info.json"; empty when missing or not a JSON object.
    static std::map<std::string, std::string> infoFile(const std::string& bundlePath);

    std::string shortVersion() const;   // CFBundleShortVersionString
    std::string build() const;          // CFBundleVersion
    std::string bundleIdentifier() const;
    std::string launcherBundleIdentifier() const;
    // "CFBundleShortVersionString", "CFBundleVersion", "CFBundleIdentifier", "CFBundleName".
    std::optional<std::string> infoValue(const std::string& key) const;
    std::string resourcePath() const;   // folder holding "build", images, ...
    std::string executablePath() const; // /proc/self/exe
    std::string bundlePath() const;     // the ".app" folder holding Contents/, or the executable's folder
    // The application's icon for the desktop (notifications, autostart entry): the scalable icon the
    // bundle carries, else the identifier as an icon-theme name; empty without a usable identifier.
    std::string iconName() const;
    static std::string iconName(const std::string& resourceFolder, const std::string& identifier);

private:
    std::string executablePath_;
    std::map<std::string, std::string> info_; // Contents/Info.json, when there is one
};

} // namespace platform
