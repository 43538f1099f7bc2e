#pragma once
// Names of the in-process notifications that cross the application's parts, and their user-info keys.
// Literals, not strings: workers post them while the process exits, after static destruction.

namespace vessamont {

// Posted once per launch, half a second after the embedded web server started; object: the
// application's delegate; user info {"url": the server's URL text}.
inline constexpr char kNotificationWebServerStarted[] = "kNotificationWebServerStarted";
// Status texts under kUserInfoStatusLabel; an empty text clears the status.
inline constexpr char kNotificationUpdateStatusLabel[] = "kNotificationUpdateStatusLabel";
inline constexpr char kUserInfoStatusLabel[] = "kUserInfoStatusLabel";

// The native shares pane's notices from its row cells (any sender): a share was mounted or
// unmounted (user info: the share's name, and its connection type as the record holds it), or the
// table should be drawn again (no user info).
inline constexpr char kNotificationSmbMounted[] = "kNotificationSmbMounted";
inline constexpr char kUserInfoMountedSmb[] = "kUserInfoMountedSmb";
inline constexpr char kNotificationSmbUnmounted[] = "kNotificationSmbUnmounted";
inline constexpr char kUserInfoUnmountedSmb[] = "kUserInfoUnmountedSmb";
inline constexpr char kNotificationReloadTableData[] = "kNotificationReloadTableData";
inline constexpr char kUserInfoConnectionType[] = "kUserInfoConnectionType";
// Posted by the shares' list each time it is set (object: the list's owner; no user info), on the
// thread that set it: a pane opened before the list arrived fills then.
inline constexpr char kNotificationShareListChanged[] = "kNotificationShareListChanged";

} // namespace vessamont
