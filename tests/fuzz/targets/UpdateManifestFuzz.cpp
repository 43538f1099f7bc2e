// The update manifest, as the update check reads the body it fetched.
#include "FuzzTarget.h"
#include "KivoClientKit/UpdateManager.h"
#include "Platform/runtime/NotificationCenter.h"

VESSAMONT_FUZZ_TARGET(update_manifest) {
    static const auto manager = [] {
        fuzzing::ensurePrivateRoot();
        kivo::UpdateManager::Environment environment;
        environment.manifestUrl = "https://127.0.0.1:9/updates.json";
        environment.infoValue = [](const std::string& key) -> std::optional<std::string> {
            return key == "CFBundleVersion" ? "106" : "1.0.6";
        };
        environment.notificationCenter = platform::NotificationCenter::make();
        return kivo::UpdateManager::make(std::move(environment));
    }();
    platform::HttpResponse response;
    response.body = std::string(input);
    response.statusCode = 200;
    (void)manager->usableManifest(response);
}
