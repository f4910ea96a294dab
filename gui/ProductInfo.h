#pragma once

// Constants of the build: the product's name and version, the maker's
// addresses and the texts of the about window. Addresses stay under the
// reserved example.org domain.
namespace ProductInfo {
inline constexpr const char* kName = "Duvidar";
inline constexpr const char* kVersion = "1.0";
inline constexpr const char* kMakerSite = "www.example.org";
inline constexpr const char* kMakerSite2 = "duvidar.example.org";
inline constexpr const char* kSupportGroup = "100000001";
inline constexpr const char* kHelpPage = "https://www.example.org/duvidar/help.html";
inline constexpr const char* kDownloadPage = "https://www.example.org/duvidar/download.html";
inline constexpr const char* kMakerEmail = "support@example.org";
inline constexpr const char* kExampleHomePage = "http://www.example.org/";
inline constexpr const char* kLicenceHeading = "本软件授权给：";
inline constexpr const char* kLicenceHolder = "全体站长免费使用";
inline constexpr const char* kCopyright = "版权所有 (C) 2026 Duvidar 开发组";
} // namespace ProductInfo
