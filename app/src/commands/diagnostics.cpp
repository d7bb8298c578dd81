// export_diagnostics: the zip of logs, system description and library summary that the
// page's report button asks for. In place; it logs nothing of its own.
#include "kivo/app/diagnostics.hpp"

#include <chrono>

#include "command_areas.hpp"
#include "kivo/app/command_args.hpp"
#include "kivo/text/utf8.hpp"

namespace kivo::app {
namespace {

CommandReply export_diagnostics_command(const CommandCall& call) {
  const auto target = CommandArgs(call).optional_text("targetPath");
  if (!target) return std::unexpected(target.error());
  const auto& data_dir = call.state.data_dir;
  std::optional<std::filesystem::path> target_path;
  if (*target) target_path = std::filesystem::path(**target);
  auto written =
      export_diagnostics(data_dir, data_dir.library_db(), std::move(target_path), std::chrono::system_clock::now());
  if (!written) return std::unexpected(written.error());
  return text::to_utf8_lossy(written->string());
}

}  // namespace

void add_diagnostics_commands(CommandTable& table) {
  table.add("export_diagnostics", CommandMode::InPlace, export_diagnostics_command);
}

}  // namespace kivo::app
