#pragma once

// Constants of the build: the product's name and version, the maker's
// addresses and the texts of the about window. The addresses are build
// options (DUVIDAR_MAKER_SITE, DUVIDAR_MAKER_EMAIL, DUVIDAR_SUPPORT_GROUP,
// DUVIDAR_DOWNLOAD_PAGE); a build that names none shows none, and help opens
// the user guide that comes with the program.
#ifndef DUVIDAR_VERSION
#define DUVIDAR_VERSION "1.0.0"
#endif
#ifndef DUVIDAR_MAKER_SITE
#define DUVIDAR_MAKER_SITE ""
#endif
#ifndef DUVIDAR_MAKER_EMAIL
#define DUVIDAR_MAKER_EMAIL ""
#endif
#ifndef DUVIDAR_SUPPORT_GROUP
#define DUVIDAR_SUPPORT_GROUP ""
#endif
#ifndef DUVIDAR_DOWNLOAD_PAGE
#define DUVIDAR_DOWNLOAD_PAGE ""
#endif

namespace ProductInfo {
inline constexpr const char* kName = "Duvidar";
inline constexpr const char* kVersion = DUVIDAR_VERSION;
inline constexpr const char* kMakerSite = DUVIDAR_MAKER_SITE;
inline constexpr const char* kSupportGroup = DUVIDAR_SUPPORT_GROUP;
inline constexpr const char* kDownloadPage = DUVIDAR_DOWNLOAD_PAGE;
inline constexpr const char* kMakerEmail = DUVIDAR_MAKER_EMAIL;
// Shown as the add window's example address; example.com is reserved for that.
inline constexpr const char* kExampleHomePage = "http://www.example.com/";
inline constexpr const char* kLicenceHeading = "本软件授权给：";
inline constexpr const char* kLicenceHolder = "全体站长免费使用";
inline constexpr const char* kCopyright = "版权所有 (C) 2026 Duvidar 开发组";
} // namespace ProductInfo
