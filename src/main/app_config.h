// Fixed configuration of the host, set at build time.
#pragma once

#include <string_view>

namespace ombrix {

inline constexpr std::string_view kProductName = "Ombrix View";
inline constexpr std::string_view kAppId = "io.ombrix.view";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kInitialWidth = 1280;
inline constexpr int kInitialHeight = 800;
inline constexpr int kMinimumWidth = 960;
inline constexpr int kMinimumHeight = 600;

// The page's own origin: a custom scheme served from the embedded asset table.
inline constexpr std::string_view kAppScheme = "ombrix";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "ombrix://app";
inline constexpr std::string_view kStartUrl = "ombrix://app/index.html";
// Schemes the host serves to the page besides its own origin (the egress streams response bodies
// through "ombrix-egress:"); the content security policy lets the page connect to them.
inline constexpr std::string_view kBridgeSchemes = "ombrix-egress:";

// The service origin and the development CA are deployment settings: main/deployment.h.

}  // namespace ombrix
