/*
 * Finds the command an invocation names, runs its body and sends the result to the page. In-place
 * commands run on the calling thread before the handler returns; the others are posted to the
 * worker pool and answered from there. Both ways end in the same answering step, which turns an
 * exception into a rejection.
 */
#include <fmt/format.h>

#include <exception>
#include <utility>

#include "kivo/app/commands.hpp"
#include "kivo/app/panic.hpp"
#include "kivo/app/version.hpp"
#include "kivo/log/exception_text.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

// An error the body returns is passed on without a log line; only an exception is logged here.
void answer(const Command& command, shell::Invoke& invoke, AppState& state, shell::AppHandle& app) {
  auto& responder = invoke.responder;
  try {
    auto reply = command.body(CommandCall{invoke.command, invoke.args, state, app});
    if (reply) {
      responder.resolve(std::move(*reply));
    } else {
      responder.reject(std::move(reply.error()));
    }
  } catch (...) {
    // No exception leaves a body: the page is answered with its text, and the log keeps it.
    auto text = fmt::format("command {} failed: {}", invoke.command, log::exception_text(std::current_exception()));
    log::error(kRootTarget, text);
    responder.reject(std::move(text));
  }
}

}  // namespace

// The first command under a name stays: adding the name again changes nothing and returns false.
bool CommandTable::add(std::string name, CommandMode mode, CommandBody body) {
  return commands_.try_emplace(std::move(name), Command{mode, std::move(body)}).second;
}

const Command* CommandTable::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

shell::InvokeHandler make_dispatcher(CommandTable table, std::shared_ptr<AppState> state,
                                     std::shared_ptr<WorkerPool> pool) {
  if (!state || !pool) panic("the command dispatcher needs its state and its worker pool");
  // The table is shared and const from here on, so pool threads can read it without a lock and
  // pointers to its commands stay good.
  auto commands = std::make_shared<const CommandTable>(std::move(table));
  return [commands, state = std::move(state), pool = std::move(pool)](shell::Invoke& invoke, shell::AppHandle& app) {
    const Command* command = commands->find(invoke.command);
    // False means the name is unknown; the invocation hasn't been moved or answered, so the caller
    // still has it whole.
    if (command == nullptr) return false;
    if (command->mode == CommandMode::InPlace) {
      answer(*command, invoke, *state, app);
      return true;
    }
    // The task keeps the table, the state and the shell's handle alive while it runs.
    pool->post([commands, command, state, app = app.shared_from_this(), invoke = std::move(invoke)]() mutable {
      answer(*command, invoke, *state, *app);
    });
    // True says only that the command was taken on. For a posted task the caller's invocation has
    // been moved from, and the answer may still be to come.
    return true;
  };
}

}  // namespace kivo::app
