#pragma once
// The command table: the names the page invokes and the bodies that answer them. Each area
// of the back end adds its commands in its own file under app/src/commands/ and joins
// `program_commands`. A body reads its arguments from the call, does its work and returns the
// reply or the error text the page shows; the dispatcher answers the page with it.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kivo/app/app_state.hpp"
#include "kivo/app/worker_pool.hpp"
#include "kivo/shell/app_handle.hpp"
#include "kivo/shell/invoke.hpp"

namespace kivo::app {

// Where a command runs.
enum class CommandMode {
  InPlace,  // on the shell's main thread, answered before the dispatcher returns
  Task,     // on the worker pool; the dispatcher returns at once and the task answers
};

// What a command body is given: its name, the page's argument object, the shared state and
// the shell (events, resource folder). All of it outlives the body.
struct CommandCall {
  std::string_view name;
  const nlohmann::json& args;
  AppState& state;
  shell::AppHandle& app;
};

// The value the page's promise resolves with, or the text it rejects with.
using CommandReply = std::expected<nlohmann::json, std::string>;
using CommandBody = std::function<CommandReply(const CommandCall& call)>;

struct Command {
  CommandMode mode = CommandMode::InPlace;
  CommandBody body;
};

class CommandTable {
 public:
  // Adds a command under its exact name; false (and the first one stays) when the name is
  // already taken.
  bool add(std::string name, CommandMode mode, CommandBody body);

  // The command with exactly this name (case and blanks count), or null.
  const Command* find(std::string_view name) const;

  std::size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Every command of the program.
CommandTable program_commands();

// The shell's invoke handler over `table`. A name not in the table returns false, and the
// shell answers "Command {name} not found". An in-place command is answered before the
// handler returns; a task command is moved to `pool` with its responder and answered there.
// A body that throws is answered "command {name} failed: {text}". `state` and `pool` are held
// for as long as the handler lives and must not be null.
shell::InvokeHandler make_dispatcher(CommandTable table, std::shared_ptr<AppState> state,
                                     std::shared_ptr<WorkerPool> pool);

}  // namespace kivo::app
