// The user-defaults file, as the settings store and the automount list read it.
#include <filesystem>

#include "FuzzTarget.h"
#include "KivoClientKit/AutomountController.h"
#include "KivoClientKit/Volume.h"
#include "Platform/runtime/UserDefaults.h"

VESSAMONT_FUZZ_TARGET(user_defaults) {
    fuzzing::ensurePrivateRoot();
    // A new file each time: the store reads a file once per process unless it changed on disk.
    static int serial = 0;
    const std::string folder = fuzzing::home() + "/defaults";
    const std::string path = folder + "/defaults-" + std::to_string(++serial) + ".json";
    fuzzing::writeFile(path, input);
    {
        auto defaults = std::make_shared<platform::UserDefaults>(path);
        (void)defaults->object("automounts");
        (void)defaults->string("zeroTierNetworkId");
        (void)defaults->boolean("launchOnStartup");
        (void)defaults->integer("userNumber");
        (void)defaults->dictionary("112345678901234");
        kivo::AutomountController automounts(defaults);
        (void)automounts.autoMounts();
        kivo::AutoMountEntry entry{{"amShareName", "media"},
                                   {"amPath", "/Volumes/media"},
                                   {"amConnectionType", "smb"}};
        const kivo::Volume volume(entry);
        automounts.addAutomount(volume);
        automounts.removeAutomount(volume);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
