// get_backend_availability: which separation and chord back ends the model files present
// allow, for the page's import dialog and song menu. A task; it logs nothing.
#include "command_areas.hpp"
#include "kivo/app/models_dir.hpp"

namespace kivo::app {

void add_model_commands(CommandTable& table) {
  table.add("get_backend_availability", CommandMode::Task, [](const CommandCall& call) -> CommandReply {
    const auto paths = resolve_models_dir(models_dir_search(*call.state.models_dir_variable, call.state.data_dir));
    if (!paths) return std::unexpected(paths.error());
    const auto available = model_availability(*paths);
    return nlohmann::json{
        {"demucs", available.demucs}, {"spleeter", available.spleeter}, {"btc_chord", available.btc_chord}};
  });
}

}  // namespace kivo::app
