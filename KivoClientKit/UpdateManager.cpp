/*
 * Fetches the update manifest, compares it with the application's own info values and posts the
 * result as a notification. Each of the two checks starts an asynchronous request and continues in
 * a completion method, which first passes the answer through usableManifest. The keyed check
 * compares build numbers, the other compares version texts. The checks return no result
 * themselves: observers learn it from post().
 */
#include "KivoClientKit/UpdateManager.h"

#include <cstdint>
#include <iostream>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "KivoClientKit/OutsideAddresses.h"
#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/Text.h"

namespace kivo {
namespace {

constexpr const char* kBuildInfoKey = "CFBundleVersion";
constexpr const char* kShortVersionInfoKey = "CFBundleShortVersionString";
constexpr const char* kVersionUserInfoKey = "version";
constexpr const char* kBuildUserInfoKey = "build";
constexpr const char* kManifestVersionKey = "vtmac";
constexpr const char* kManifestBuildKey = "vtmacbuild";

using Manifest = std::map<std::string, std::string>;

// A JSON object whose values are all texts; anything else is no manifest.
std::optional<Manifest> parseManifest(const std::string& body) {
    // With exceptions switched off, broken JSON comes back as a discarded value instead of
    // throwing inside the request's completion.
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    Manifest manifest;
    for (const auto& [key, value] : json.items()) {
        // One value of another type rejects the whole manifest: {"vtmac":"1.0.4","vtmacbuild":12}
        // is refused because 12 is a number, not a text.
        if (!value.is_string()) {
            return std::nullopt;
        }
        manifest[key] = value.get<std::string>();
    }
    return manifest;
}

std::optional<std::string> lookup(const Manifest& manifest, const std::string& key) {
    const auto it = manifest.find(key);
    return it == manifest.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// An optional sign followed by decimal digits only, within the range of a 64-bit integer.
std::optional<std::int64_t> parseBuildNumber(std::string_view text) {
    return platform::Text::signedInteger<std::int64_t>(text);
}

} // namespace

// The raw value is the manifest member's name, so changing it changes what is looked up. The views
// point to constants and stay valid; the empty one is for a value outside the enumeration.
std::string_view UpdateManager::rawValue(ApplicationNameKey key) {
    switch (key) {
    case ApplicationNameKey::vessamont:
        return kManifestBuildKey;
    case ApplicationNameKey::vessamontPre_104:
        return kManifestVersionKey;
    }
    return {};
}

std::optional<UpdateManager::ApplicationNameKey> UpdateManager::applicationNameKey(std::string_view raw) {
    // The reverse of rawValue, found by trying each listed key for an exact match. A new
    // enumerator must be added to this list as well, or its text will give none.
    for (const auto key : {ApplicationNameKey::vessamont, ApplicationNameKey::vessamontPre_104}) {
        if (rawValue(key) == raw) {
            return key;
        }
    }
    return std::nullopt;
}

std::string_view UpdateManager::rawValue(UpdateStatus status) {
    switch (status) {
    case UpdateStatus::unreachableServer:
        return "Cannot reach the update server";
    case UpdateStatus::updateAvailable:
        return "Update available";
    case UpdateStatus::updateNotAvailable:
        return "No update available";
    }
    return {};
}

std::optional<UpdateManager::UpdateStatus> UpdateManager::updateStatus(std::string_view raw) {
    // As with the name keys, this list must name every status that is to be found by its text.
    for (const auto status :
         {UpdateStatus::unreachableServer, UpdateStatus::updateAvailable, UpdateStatus::updateNotAvailable}) {
        if (rawValue(status) == raw) {
            return status;
        }
    }
    return std::nullopt;
}

std::shared_ptr<UpdateManager> UpdateManager::make() {
    return make(Environment{
        OutsideAddresses::updateManifestUrl(),
        [](const std::string& key) { return platform::Bundle::main().infoValue(key); },
        platform::NotificationCenter::defaultCenter(),
    });
}

std::shared_ptr<UpdateManager> UpdateManager::make(Environment environment) {
    // The checks call shared_from_this, which needs an object already owned by a shared pointer;
    // creating it here provides that owner.
    return std::shared_ptr<UpdateManager>(new UpdateManager(std::move(environment)));
}

UpdateManager::UpdateManager(Environment environment) : environment_(std::move(environment)) {}

platform::HttpClient::Request UpdateManager::manifestRequest() const {
    platform::HttpClient::Request request;
    request.url = environment_.manifestUrl;
    return request;
}

void UpdateManager::checkUpdateAvailableForKey(const std::string& key) {
    std::cout << "check update for key " << key << std::endl;
    platform::HttpClient::getAsync(manifestRequest(),
                                   [self = shared_from_this(), key](const platform::HttpResponse& response) {
                                       self->completeKeyedCheck(key, response);
                                   });
}

void UpdateManager::checkUpdateAvailableForVessamont_pre_104() {
    platform::HttpClient::getAsync(manifestRequest(), [self = shared_from_this()](const platform::HttpResponse& response) {
        self->completePre104Check(response);
    });
}

// A manifest that arrives but cannot be used is answered like no answer at all, so that every
// observer learns that the check has ended. Only a fault of the application's own info values
// ends a check silently.
std::optional<Manifest> UpdateManager::usableManifest(const platform::HttpResponse& response) {
    // A missing body and an unusable one end alike. The status is posted here, so callers only
    // return on none; posting again would notify observers twice.
    std::optional<Manifest> manifest = response.body ? parseManifest(*response.body) : std::nullopt;
    if (!manifest) {
        post(UpdateStatus::unreachableServer);
    }
    return manifest;
}

void UpdateManager::completeKeyedCheck(const std::string& key, const platform::HttpResponse& response) {
    const std::optional<Manifest> manifest = usableManifest(response);
    if (!manifest) {
        return;
    }
    // An empty infoValue function counts as a missing value, since calling it would throw. Without
    // the application's build there is nothing to compare, and the check ends without a
    // notification.
    const std::optional<std::string> applicationBuild =
        environment_.infoValue ? environment_.infoValue(kBuildInfoKey) : std::nullopt;
    if (!applicationBuild) {
        return;
    }
    const std::optional<std::string> manifestValue = lookup(*manifest, key);
    if (!manifestValue) {
        post(UpdateStatus::unreachableServer);
        return;
    }
    // The side at fault decides the ending: an unreadable build of the application is silent, an
    // unreadable one in the manifest is posted as unreachableServer.
    const std::optional<std::int64_t> applicationNumber = parseBuildNumber(*applicationBuild);
    if (!applicationNumber) {
        return;
    }
    const std::optional<std::int64_t> manifestNumber = parseBuildNumber(*manifestValue);
    if (!manifestNumber) {
        post(UpdateStatus::unreachableServer);
        return;
    }
    // Builds are compared as integers: 99 is below 100, though as texts "99" would sort after
    // "100". An equal or higher application build gives updateNotAvailable.
    if (*applicationNumber < *manifestNumber) {
        std::optional<std::string> version = lookup(*manifest, kManifestVersionKey);
        std::optional<std::string> build = lookup(*manifest, kManifestBuildKey);
        // The announcement carries both version and build, whichever key was compared, so a
        // manifest lacking either is treated as unusable. With no update due, their absence does
        // not matter.
        if (!version || !build) {
            post(UpdateStatus::unreachableServer);
            return;
        }
        post(UpdateStatus::updateAvailable, std::move(version), std::move(build));
        return;
    }
    post(UpdateStatus::updateNotAvailable);
}

void UpdateManager::completePre104Check(const platform::HttpResponse& response) {
    const std::optional<Manifest> manifest = usableManifest(response);
    if (!manifest) {
        return;
    }
    const std::optional<std::string> shortVersion =
        environment_.infoValue ? environment_.infoValue(kShortVersionInfoKey) : std::nullopt;
    if (!shortVersion) {
        return;
    }
    bool isPre104 = false;
    // The short version must equal one of these texts exactly; with any other, such as "1.0.4" or
    // "1.0", the check ends without a notification.
    for (const char* version : {"1.0.3", "1.0.2", "1.0.1", "1.0.0"}) {
        if (*shortVersion == version) {
            isPre104 = true;
            break;
        }
    }
    if (!isPre104) {
        return;
    }
    const std::optional<std::string> newestVersion =
        lookup(*manifest, std::string(rawValue(ApplicationNameKey::vessamontPre_104)));
    if (!newestVersion) {
        post(UpdateStatus::unreachableServer);
        return;
    }
    // Only equality is tested, not order: for an application at "1.0.3", a manifest with "1.0.3"
    // gives updateNotAvailable and any different text gives updateAvailable. No version or build
    // is passed along, unlike in the keyed check.
    post(*newestVersion == *shortVersion ? UpdateStatus::updateNotAvailable : UpdateStatus::updateAvailable);
}

void UpdateManager::post(UpdateStatus status, std::optional<std::string> version, std::optional<std::string> build) {
    platform::UserInfo userInfo;
    // The status goes in as the UpdateStatus value, not as its text. Version and build are present
    // only when given, so observers must not rely on them.
    userInfo[kUpdateManagerStatusNotificaitonUserInfoKey] = status;
    if (version) {
        userInfo[kVersionUserInfoKey] = std::move(*version);
    }
    if (build) {
        userInfo[kBuildUserInfoKey] = std::move(*build);
    }
    // Without a notification center the result is dropped. The manager passes itself along with
    // the notification.
    if (environment_.notificationCenter) {
        environment_.notificationCenter->post(kUpdateNotification, this, std::move(userInfo));
    }
}

} // namespace kivo
