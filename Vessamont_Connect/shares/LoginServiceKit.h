#pragma once
// Operations on the user's login items by program path. A login item is an autostart entry of the
// user's autostart folder (not hidden) whose program is the path. Nothing in the application calls
// these; the launcher's own login item goes through AppData.setLaunchOnStartup.
#include <optional>
#include <string>

#include "Platform/desktop/LoginItems.h"

namespace vessamont {

class LoginServiceKit {
public:
    static std::optional<platform::AutostartEntry> findLoginItem(const std::string& path);
    static bool isExistLoginItem(const std::string& path);
    // False when the path is already a login item or the entry could not be written.
    static bool addLoginItem(const std::string& path);
    // Removes every login item of the path; false when there is none or one could not be removed.
    static bool removeLoginItem(const std::string& path);

    // The file a new entry for the path gets: the program's name and a digest of the whole path.
    static std::string entryFileFor(const std::string& path);
};

} // namespace vessamont
