#include "platform/event_loop.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include <glib.h>

#include "platform/thread_handoff.h"

namespace nesk::platform {
namespace {

std::atomic<std::thread::id> loop_thread;

using Work = std::function<void()>;

gboolean run_queued(gpointer data) {
    taking_over(data);
    guarded("queued work", *static_cast<Work*>(data));
    return G_SOURCE_REMOVE;
}

void delete_queued(gpointer data) {
    std::unique_ptr<Work>(static_cast<Work*>(data));
}

} // namespace

void mark_loop_thread() {
    loop_thread = std::this_thread::get_id();
}

bool on_loop_thread() {
    return loop_thread.load() == std::this_thread::get_id();
}

void run_on_loop(std::function<void()> work) {
    if (on_loop_thread()) {
        guarded("loop work", work);
        return;
    }
    run_soon(std::move(work));
}

void run_soon(std::function<void()> work) {
    auto owned = std::make_unique<Work>(std::move(work));
    // The source owns the work from here and frees it through delete_queued.
    handing_over(owned.get());
    g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, owned.release(), delete_queued);
}

void run_when_idle_after(std::chrono::milliseconds delay, std::function<void()> work) {
    auto owned = std::make_unique<Work>(std::move(work));
    handing_over(owned.get());
    g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, static_cast<guint>(delay.count()), run_queued,
                       owned.release(), delete_queued);
}

void guarded(const char* what, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "unexpected error in %s: %s\n", what, error.what());
    } catch (...) {
        std::fprintf(stderr, "unexpected error in %s\n", what);
    }
}

} // namespace nesk::platform
