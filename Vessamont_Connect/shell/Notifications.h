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

// The native shares pane's notices from its row cells (any sender): a share was mounted or
// unmounted (user info: the share's name, and its connection type as the record holds it), or the
// table should be drawn again (no user info).
inline const std::string kNotificationSmbMounted = "kNotificationSmbMounted";
inline const std::string kUserInfoMountedSmb = "kUserInfoMountedSmb";
inline const std::string kNotificationSmbUnmounted = "kNotificationSmbUnmounted";
inline const std::string kUserInfoUnmountedSmb = "kUserInfoUnmountedSmb";
inline const std::string kNotificationReloadTableData = "kNotificationReloadTableData";
inline const std::string kUserInfoConnectionType = "kUserInfoConnectionType";
// Posted by the shares' list each time it is set (object: the list's owner; no user info), on the
// thread that set it: a pane opened before the list arrived fills then.
inline const std::string kNotificationShareListChanged = "kNotificationShareListChanged";

} // namespace vessamont
