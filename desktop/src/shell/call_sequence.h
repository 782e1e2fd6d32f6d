// What lets a page call run away from the event loop and still be answered in its page's order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace nesk::shell {

// The calls of one page, each started only once the one before it has finished: the page gets
// its answers in the order of its calls, and every call sees what the earlier ones did. Used on
// one thread only.
class CallSequence {
  public:
    // Gets the function that ends the call; it must be run once, on this sequence's thread.
    using Call = std::function<void(std::function<void()> finished)>;
    void add(Call call);

  private:
    void start_next();

    std::deque<Call> waiting_;
    bool running_ = false;
};

// A thread that runs what it is given one piece after another until it is destroyed.
class Worker {
  public:
    Worker();
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void post(std::function<void()> work);

  private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void()>> work_;
    std::jthread thread_; // last, so that it starts after the members it uses exist
};

} // namespace nesk::shell
