#pragma once
// Names of the in-process notifications that cross the application's parts, and their user-info keys.
#include <string>

namespace vessamont {

// Posted once per launch, half a second after the embedded web server started; object: the
// application's delegate; user info {"url": the server's URL text}.
inline const std::string kNotificationWebServerStarted = "kNotificationWebServerStarted";
// Status texts under kUserInfoStatusLabel; an empty text clears the status.
inline const std::string kNotificationUpdateStatusLabel = "kNotificationUpdateStatusLabel";
inline const std::string kUserInfoStatusLabel = "kUserInfoStatusLabel";

} // namespace vessamont
