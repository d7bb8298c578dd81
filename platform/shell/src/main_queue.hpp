#pragma once
// Hands work to the main thread (GTK and WebKit may only be used there). Jobs run in the
// order they were posted; one that throws is logged and the next ones still run.

#include <functional>

namespace kivo::shell {

void post_to_main(std::function<void()> job);

}  // namespace kivo::shell
