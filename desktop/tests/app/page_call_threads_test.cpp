// The page calls as the shell runs them: the commands that may leave the loop on a worker thread
// of each page, the others (and short reads while the store is free) on the loop, here the
// test's own thread, all at the same time. The ThreadSanitizer build (scripts/sanitize) runs
// this too: a command that touches state it does not guard shows there.
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "fixture.h"
#include "shell/call_sequence.h"

namespace nesk::testing {
namespace {

class PageCallThreads : public AppFixture {
  protected:
    // What is wrong with an answer, or nothing.
    using Check = std::function<std::optional<std::string>(const std::string& answer)>;

    // Queues the call on the page's worker, as the shell does with a command that may leave the
    // loop; a rejection, or what `check` finds wrong with the answer, is kept for the end.
    void on_worker(const std::string& page, std::string name, std::string payload,
                   Check check = nullptr) {
        ASSERT_TRUE(app::runs_off_loop(name)) << name;
        auto& worker = workers[page];
        if (!worker) worker = std::make_unique<shell::Worker>();
        worker->post([this, page, name = std::move(name), payload = std::move(payload),
                      check = std::move(check)] {
            auto value = json::parse(payload);
            std::string answer = value ? answer_text(app::invoke_dispatch(name, *value, *app))
                                       : "!unreadable payload";
            std::optional<std::string> fault;
            if (answer.starts_with("!"))
                fault = answer;
            else if (check)
                fault = check(answer);
            if (fault) {
                const std::lock_guard lock(mutex);
                faults.push_back(page + " " + name + ": " + *fault);
            }
        });
    }

    // Waits until every worker has run all it was given.
    void drain_workers() {
        for (auto& [page, worker] : workers) {
            std::promise<void> ran;
            worker->post([&ran] { ran.set_value(); });
            ran.get_future().wait();
        }
    }

    std::map<std::string, std::unique_ptr<shell::Worker>> workers;
    std::mutex mutex;
    std::vector<std::string> faults;
};

std::string item_text(const std::string& id) {
    return R"({"id":")" + id + R"(","text":"item )" + id + R"(","checked":false,"children":[]})";
}

TEST_F(PageCallThreads, WorkersAndTheLoopShareOneStore) {
    constexpr int rounds = 120;
    const std::string today = "2026-03-01";
    std::string items;
    for (int round = 0; round < rounds; ++round)
        items += (round ? "," : "") + item_text("t" + std::to_string(round));
    ASSERT_EQ(call("write_nesks", R"({"data":{")" + today + R"(":[)" + items + "]}}"), "null");

    for (int round = 0; round < rounds; ++round) {
        const std::string n = std::to_string(round);
        on_worker("main", "write_nesks", R"({"data":{"day-)" + n + R"(":[)" + item_text(n) + "]}}");
        // The page's read holds every day it wrote before, whatever the others write meanwhile.
        on_worker("main", "read_nesks", "{}",
                  [round](const std::string& answer) -> std::optional<std::string> {
                      auto read = json::parse(answer);
                      for (int day = 0; read && day <= round; ++day)
                          if (!read->contains("day-" + std::to_string(day)))
                              return "day-" + std::to_string(day) + " missing after round " +
                                     std::to_string(round);
                      if (!read) return std::string("unreadable answer");
                      return std::nullopt;
                  });
        on_worker("main", "write_notes",
                  R"({"data":[{"id":"note","name":"N","content":")" + n +
                      R"(","updated":"2026-03-01T00:00:00.000Z"}]})");
        on_worker("picker", "get_nesks_for_picker", R"({"dateStr":")" + today + R"("})");
        on_worker("picker", "read_notes", "{}");
        on_worker("adder", "read_settings", "{}");
        on_worker("adder", "write_settings",
                  std::string(R"({"data":{"theme":")") + (round % 2 ? "dark" : "light") + "\"}}");
        on_worker("adder", "list_dir", json::write(json::Value{{"path", dir.string()}}));
        // Meanwhile, on the loop: a short read answered there when the store is free at once.
        auto at_once = app::invoke_if_store_free(
            "get_nesks_for_picker", *json::parse(R"({"dateStr":")" + today + R"("})"), *app);
        EXPECT_TRUE(!at_once || at_once->ok) << at_once->body;
        EXPECT_EQ(call("check_item", R"({"dateStr":")" + today + R"(","itemId":"t)" + n + "\"}"),
                  "null");
        EXPECT_EQ(call("refresh_main"), "null");
        EXPECT_EQ(call("hide_picker"), "null");
    }
    drain_workers();

    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_EQ(call("get_nesks_for_picker", R"({"dateStr":")" + today + R"("})"), "[]");
    auto days = json::parse(call("read_nesks"));
    ASSERT_TRUE(days);
    EXPECT_EQ(days->size(), static_cast<std::size_t>(rounds) + 1);
    EXPECT_EQ(json::parse(call("read_notes"))->at(0).at("content"), std::to_string(rounds - 1));
    EXPECT_EQ(json::parse(call("read_settings"))->at("theme"), "dark");
    EXPECT_EQ(std::ranges::count(effects, std::string("event refresh")), 2 * rounds);
}

} // namespace
} // namespace nesk::testing
