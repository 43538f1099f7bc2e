#pragma once
// Login items as XDG autostart entries in $XDG_CONFIG_HOME/autostart (~/.config when unset). The
// launcher's login item is the entry "<launcher id>.desktop" whose program is the launcher that the
// application bundle carries in Contents/Library/LoginItems; a disabled item is kept as Hidden=true.
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct AutostartEntry {
    std::string file;    // full path of the .desktop file
    std::string program; // the program its Exec line starts (first word, unquoted)
    bool hidden = false; // Hidden=true: the desktop treats the entry as removed
};

class LoginItems {
public:
    // Stand-in for enabling a login item by its bundle identifier: writes the launcher's entry.
    // False when the identifier is not a plain identifier, when enabling finds no launcher with that
    // identifier in the main bundle, or when the entry cannot be written.
    static bool setEnabled(const std::string& bundleIdentifier, bool enabled);
    // The same for the application bundle at the given path (…/A.app).
    static bool setEnabled(const std::string& bundleIdentifier, bool enabled,
                           const std::string& applicationBundlePath);

    static std::string autostartDirectory();
    static std::string entryPath(const std::string& bundleIdentifier);
    // The program of the launcher bundle (Contents/Library/LoginItems/X.app) with that identifier.
    static std::optional<std::string> launcherProgram(const std::string& bundleIdentifier,
                                                      const std::string& applicationBundlePath);
    // The application's display name (CFBundleDisplayName, else CFBundleName, else the bundle folder's
    // name without ".app"), for the entry's Name: the desktop's start-up settings list the entry by it.
    static std::string applicationName(const std::string& applicationBundlePath);
    // The application's icon for the entry (the bundle's scalable icon, else its identifier).
    static std::string applicationIcon(const std::string& applicationBundlePath);

    // The entries of the autostart folder, in file-name order; unreadable files are left out.
    static std::vector<AutostartEntry> entries();
    static std::optional<AutostartEntry> readEntry(const std::string& file);
    // Writes an entry that starts the program (no arguments) into the named file, with an Icon line
    // when an icon is given; a file that already holds exactly that entry is left untouched.
    static bool writeEntry(const std::string& file, const std::string& name, const std::string& program,
                           bool hidden, const std::string& icon = "");

    // An Exec value that starts exactly this program: quoted for the desktop-entry rules.
    static std::string execValue(const std::string& program);
    // The program of an Exec value (its first argument after unquoting); none when malformed.
    static std::optional<std::string> programOfExec(const std::string& exec);
    static bool isPlainIdentifier(const std::string& identifier);
};

} // namespace platform
