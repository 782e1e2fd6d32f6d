#include "shell/call_sequence.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace nesk::shell {

void CallSequence::add(Call call) {
    waiting_.push_back(std::move(call));
    if (!running_) start_next();
}

void CallSequence::start_next() {
    if (waiting_.empty()) return;
    running_ = true;
    Call call = std::move(waiting_.front());
    waiting_.pop_front();
    call([this] {
        running_ = false;
        start_next();
    });
}

Worker::Worker() : thread_([this](std::stop_token stop) { run(stop); }) {}

Worker::~Worker() {
    thread_.request_stop();
    ready_.notify_all();
}

void Worker::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void Worker::run(std::stop_token stop) {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            if (!ready_.wait(lock, stop, [this] { return !work_.empty(); })) return;
            work = std::move(work_.front());
            work_.pop_front();
        }
        // Nothing thrown may end the thread, and with it the process.
        try {
            work();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "unexpected error in a page call: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "unexpected error in a page call\n");
        }
    }
}

} // namespace nesk::shell
