#pragma once
// Names the program gives itself.

#include <string_view>

namespace kivo::app {

inline constexpr std::string_view kProductName = "Kivo";
inline constexpr std::string_view kVersion = "0.2.3";
inline constexpr std::string_view kIdentifier = "com.kivo.app";

// The back end's root log target; its modules log under "kivo_app::<module>".
inline constexpr std::string_view kRootTarget = "kivo_app";

}  // namespace kivo::app
