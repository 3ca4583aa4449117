// Packages: folders that the user treats as single items (application bundles, plug-ins, the
// libraries of photo programs). Linux has no package flag, so a folder counts as a package when
// its name ends with one of these suffixes, compared without regard to case:
//   .app .bundle .framework .plugin .kext   application and loadable bundles
//   .photoslibrary .aplibrary               Photos and Aperture libraries
//   .lrdata                                 Lightroom preview and smart-preview caches
//   .rtfd                                   rich-text documents with attachments
// Folder walks neither list nor enter packages.
#pragma once

#include <string_view>

namespace osb::platform {

// The suffixes above as an extension list.
inline constexpr std::string_view kPackageSuffixes =
    ".app;.bundle;.framework;.plugin;.kext;.photoslibrary;.aplibrary;.lrdata;.rtfd";

}  // namespace osb::platform
