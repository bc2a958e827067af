// Built-in values of the Set Defaults button, and the settings file's fixed names.
#pragma once

namespace quorvel {

inline constexpr const char* kSettingsFileName = "QuorvelSettings.ini";
inline constexpr const char* kSettingsSection = "Settings";

inline constexpr int kDefaultRefreshSeconds = 30;
inline constexpr const char* kDefaultLogName = "MyIPsLog.txt";
// Two long-lived plain-HTTP what-is-my-IP pages run by different operators.
inline constexpr const char* kDefaultPrimaryHost = "checkip.dyndns.org";
inline constexpr const char* kDefaultPrimaryShortName = "dyndns";
inline constexpr const char* kDefaultSecondaryHost = "checkip.dns.he.net";
inline constexpr const char* kDefaultSecondaryShortName = "he.net";
inline constexpr const char* kDefaultStartMarker1 = "#<font color=\"#ff0000\">#";
inline constexpr const char* kDefaultEndMarker1 = "#</font>#";
inline constexpr const char* kDefaultStartMarker2 = "#<title>My ip address is #";
inline constexpr const char* kDefaultEndMarker2 = "# The quick#";

}  // namespace quorvel
