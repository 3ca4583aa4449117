// The application's version (major.minor.patch) and build number, as the update check and the
// version row of the status menu show and compare them.
#pragma once

namespace osb {

inline constexpr const char* app_short_version = "1.0.0";
inline constexpr const char* app_build_version = "1";

}  // namespace osb
