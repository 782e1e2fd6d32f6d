// Each command through the dispatcher, beside the same SQL statements with the same texts run
// through the SQLite C API alone, on one store: years of days of twenty nested items and a few
// hundred notes. The pairs are named COMMAND/nesk and COMMAND/sql.
//
//   nesk_bench [--days=N] [--notes=N] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "app/open_store.h"
#include "bench_data.h"
#include "hotkeys/hotkeys.h"
#include "shell/headless.h"
#include "store/store.h"

namespace {

using nesk::json::Value;

struct Sizes {
    int days = 3650;
    int notes = 500;
};

// The store every benchmark works on, filled once.
class Store {
  public:
    explicit Store(Sizes sizes) {
        dir_ = std::filesystem::temp_directory_path() / ("nesk-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        app_ = std::make_unique<nesk::shell::HeadlessApp>(
            dir_, std::vector<std::string>{"main", "picker", "adder"}, [](const std::string&) {});
        nesk::hotkeys::manage_registered_shortcuts(app_->states());
        state_ = std::make_shared<nesk::app::AppState>(nesk::app::init_database(*app_));
        app_->states().manage(state_);

        today = nesk::bench::today_key();
        map = nesk::bench::make_day_map(sizes.days, today);
        notes = nesk::bench::make_notes(sizes.notes);
        for (const auto& [date, items] : map.items())
            texts.emplace_back(date, nesk::json::write(items));
        // A day in the middle of the years; its last grandchild is the one the tree walk
        // reaches last.
        day = nesk::bench::day_before(today, sizes.days / 2);
        day_items = map[day];
        day_text = nesk::json::write(day_items);
        item_id = day_items.back()["children"].back()["children"].back()["id"];
        Value marked = day_items;
        marked.back()["children"].back()["children"].back()["checked"] = true;
        marked_text = nesk::json::write(marked);

        dispatch("write_nesks", Value{{"data", map}});
        dispatch("write_notes", Value{{"data", notes}});
    }
    ~Store() { std::filesystem::remove_all(dir_); }

    std::optional<nesk::app::Answer> try_dispatch(std::string_view name,
                                                  const nesk::app::Payload& payload) {
        return nesk::app::invoke_dispatch(name, payload, *app_);
    }

    std::string dispatch(std::string_view name, const nesk::app::Payload& payload) {
        auto answer = try_dispatch(name, payload);
        if (!answer || !answer->ok) {
            std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(name.size()), name.data(),
                         answer ? answer->body.c_str() : "no such command");
            std::exit(1);
        }
        return std::move(answer->body);
    }

    sqlite3* db() const { return state_->db.get(); }

    std::string today;
    std::string day;
    Value day_items;
    std::string day_text;
    std::string item_id;
    std::string marked_text;
    Value map;
    Value notes;
    std::vector<std::pair<std::string, std::string>> texts;

  private:
    std::filesystem::path dir_;
    std::unique_ptr<nesk::shell::HeadlessApp> app_;
    std::shared_ptr<nesk::app::AppState> state_;
};

std::unique_ptr<Store> store;

// The SQLite C API alone: prepare, bind texts, step, copy out column texts, finalize.
nesk::store::Statement prepare(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(store->db(), sql, -1, &raw, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(store->db()));
        std::exit(1);
    }
    return nesk::store::Statement(raw);
}

void bind(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

std::string column(sqlite3_stmt* statement, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return std::string(text ? text : "",
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

void step_done(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) {
        std::fprintf(stderr, "step failed: %s\n", sqlite3_errmsg(store->db()));
        std::exit(1);
    }
}

std::string select_day(const std::string& date) {
    auto select = prepare("SELECT items FROM nesks WHERE date = ?1");
    bind(select.get(), 1, date);
    return sqlite3_step(select.get()) == SQLITE_ROW ? column(select.get(), 0) : std::string();
}

void insert_day(const std::string& date, const std::string& text) {
    auto insert = prepare("INSERT OR REPLACE INTO nesks (date, items) VALUES (?1, ?2)");
    bind(insert.get(), 1, date);
    bind(insert.get(), 2, text);
    step_done(insert.get());
}

void run_command(benchmark::State& state, std::string_view name,
                 const nesk::app::Payload& payload) {
    for (auto _ : state)
        benchmark::DoNotOptimize(store->dispatch(name, payload));
}

void run_unknown_name(benchmark::State& state) {
    const nesk::app::Payload payload = Value::object();
    for (auto _ : state)
        benchmark::DoNotOptimize(store->try_dispatch("plugin:event|listen", payload));
}

void sql_read_nesks(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> rows;
        auto select = prepare("SELECT date, items FROM nesks");
        while (sqlite3_step(select.get()) == SQLITE_ROW)
            rows.emplace_back(column(select.get(), 0), column(select.get(), 1));
        benchmark::DoNotOptimize(rows);
    }
}

void sql_write_day(benchmark::State& state) {
    for (auto _ : state)
        insert_day(store->day, store->day_text);
}

void sql_write_map(benchmark::State& state) {
    for (auto _ : state) {
        auto insert = prepare("INSERT OR REPLACE INTO nesks (date, items) VALUES (?1, ?2)");
        for (const auto& [date, text] : store->texts) {
            bind(insert.get(), 1, date);
            bind(insert.get(), 2, text);
            step_done(insert.get());
            sqlite3_reset(insert.get());
        }
    }
}

void sql_check_item(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(select_day(store->day));
        insert_day(store->day, store->marked_text);
    }
}

void sql_picker(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(select_day(store->today));
}

void sql_read_notes(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::array<std::string, 4>> rows;
        auto select = prepare("SELECT id, name, content, updated FROM notes ORDER BY updated DESC");
        while (sqlite3_step(select.get()) == SQLITE_ROW)
            rows.push_back({column(select.get(), 0), column(select.get(), 1),
                            column(select.get(), 2), column(select.get(), 3)});
        benchmark::DoNotOptimize(rows);
    }
}

void register_pairs() {
    const Value none = Value::object();
    const Value one_day = Value{{"data", Value{{store->day, store->day_items}}}};
    const Value whole_map = Value{{"data", store->map}};
    const Value check = Value{{"dateStr", store->day}, {"itemId", store->item_id}};
    const Value today = Value{{"dateStr", store->today}};
    struct Pair {
        const char* name;
        std::string command;
        Value payload;
        void (*sql)(benchmark::State&);
    };
    const Pair pairs[] = {
        {"read_nesks", "read_nesks", none, sql_read_nesks},
        {"write_nesks_day", "write_nesks", one_day, sql_write_day},
        {"write_nesks_map", "write_nesks", whole_map, sql_write_map},
        {"check_item", "check_item", check, sql_check_item},
        {"get_nesks_for_picker", "get_nesks_for_picker", today, sql_picker},
        {"read_notes", "read_notes", none, sql_read_notes},
    };
    for (const auto& pair : pairs) {
        benchmark::RegisterBenchmark((std::string(pair.name) + "/nesk").c_str(), run_command,
                                     pair.command, nesk::app::Payload(pair.payload))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string(pair.name) + "/sql").c_str(), pair.sql)
            ->Unit(benchmark::kMicrosecond);
    }
    // The shell's own calls pass the dispatcher first: the cost of a name that is no command.
    benchmark::RegisterBenchmark("unknown_name", run_unknown_name);
}

// Takes --days=N and --notes=N off the command line; the rest is Google Benchmark's.
Sizes take_sizes(int& argc, char** argv) {
    Sizes sizes;
    int kept = 1;
    for (int index = 1; index < argc; ++index) {
        if (std::strncmp(argv[index], "--days=", 7) == 0)
            sizes.days = std::max(1, std::atoi(argv[index] + 7));
        else if (std::strncmp(argv[index], "--notes=", 8) == 0)
            sizes.notes = std::max(0, std::atoi(argv[index] + 8));
        else
            argv[kept++] = argv[index];
    }
    argc = kept;
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    Sizes sizes = take_sizes(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    store = std::make_unique<Store>(sizes);
    register_pairs();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    store.reset();
    return 0;
}
