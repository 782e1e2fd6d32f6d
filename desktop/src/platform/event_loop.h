// The event-loop thread: work issued elsewhere is queued to it and keeps its order.
#pragma once

#include <chrono>
#include <functional>

namespace nesk::platform {

// Records the calling thread as the one that runs the event loop.
void mark_loop_thread();
bool on_loop_thread();

// Runs the work on the event-loop thread: at once when called there, otherwise queued.
void run_on_loop(std::function<void()> work);
// Queues the work to the event loop even when called on its thread.
void run_soon(std::function<void()> work);
// Runs the work on the event-loop thread once the delay has passed and no event is pending.
void run_when_idle_after(std::chrono::milliseconds delay, std::function<void()> work);

// Runs a C callback's body; nothing it throws leaves it. `what` names the callback in the line
// written to standard error.
void guarded(const char* what, const std::function<void()>& body);

} // namespace nesk::platform
