// Costs on the command road: recognising a name that is no command (the shell's own calls pass
// through here first), a whole read of a day map, and the picker list of a large day.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

#include "app/dispatch.h"
#include "app/state.h"
#include "hotkeys/hotkeys.h"
#include "shell/headless.h"
#include "shortcuts/recording_service.h"
#include "store/store.h"

namespace {

struct Bench {
    Bench() {
        dir = std::filesystem::temp_directory_path() / ("nesk-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        app = std::make_unique<nesk::shell::HeadlessApp>(
            dir, std::vector<std::string>{"main", "picker", "adder"}, [](const std::string&) {});
        nesk::hotkeys::manage_registered_shortcuts(app->states());
        app->states().manage(
            std::make_shared<nesk::app::AppState>(nesk::store::init_database(*app)));
    }
    ~Bench() { std::filesystem::remove_all(dir); }

    nesk::json::Value day(int items) {
        nesk::json::Value list = nesk::json::Value::array();
        for (int i = 0; i < items; ++i)
            list.push_back({{"id", std::to_string(i)},
                            {"text", "item " + std::to_string(i)},
                            {"checked", i % 3 == 0},
                            {"children", nesk::json::Value::array()}});
        return list;
    }

    std::filesystem::path dir;
    std::unique_ptr<nesk::shell::HeadlessApp> app;
};

void unknown_name(benchmark::State& state) {
    Bench bench;
    nesk::app::Payload payload = nesk::json::Value::object();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            nesk::app::invoke_dispatch("plugin:event|listen", payload, *bench.app));
}
BENCHMARK(unknown_name);

void read_nesks_of_a_year(benchmark::State& state) {
    Bench bench;
    nesk::json::Value days = nesk::json::Value::object();
    for (int d = 0; d < 365; ++d)
        days["2026-" + std::to_string(1000 + d)] = bench.day(20);
    nesk::app::invoke_dispatch("write_nesks", nesk::json::Value{{"data", days}}, *bench.app);
    nesk::app::Payload payload = nesk::json::Value::object();
    for (auto _ : state)
        benchmark::DoNotOptimize(nesk::app::invoke_dispatch("read_nesks", payload, *bench.app));
}
BENCHMARK(read_nesks_of_a_year)->Unit(benchmark::kMillisecond);

void picker_of_a_large_day(benchmark::State& state) {
    Bench bench;
    nesk::app::invoke_dispatch("write_nesks", nesk::json::Value{{"data", {{"d", bench.day(2000)}}}},
                               *bench.app);
    nesk::app::Payload payload = nesk::json::Value{{"dateStr", "d"}};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            nesk::app::invoke_dispatch("get_nesks_for_picker", payload, *bench.app));
}
BENCHMARK(picker_of_a_large_day)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
