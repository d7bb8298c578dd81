/*
 * Holds the log target name that the import job's lines share.
 */
#pragma once
#include <string_view>
namespace kivo::app {
inline constexpr std::string_view kImportTarget = "kivo_app::import";
}
