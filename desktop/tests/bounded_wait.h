// Waits that a fault could make endless (a lock never given back, a call never answered): the
// test fails naming what it waited for instead of hanging until the test runner kills it.
// The bound is no goal for speed: what is waited for takes milliseconds, and a minute is far
// beyond any machine's load.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <source_location>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace nesk::testing_support {

inline constexpr std::chrono::seconds patience{60};

// Fails the test and ends the process at once: a thread that is stuck cannot be joined, and the
// objects it uses must not be torn down under it.
[[noreturn]] inline void
give_up_waiting_for(std::string_view what,
                    std::source_location where = std::source_location::current()) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "still waiting after " << patience.count() << " s for " << what;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

// Runs the step on a thread of its own and waits for its end, within the patience.
inline void finishes(std::string_view what, const std::function<void()>& step,
                     std::source_location where = std::source_location::current()) {
    std::promise<void> ended;
    auto end = ended.get_future();
    std::thread runner([&] {
        step();
        ended.set_value();
    });
    if (end.wait_for(patience) != std::future_status::ready) {
        runner.detach();
        give_up_waiting_for(what, where);
    }
    runner.join();
}

} // namespace nesk::testing_support
