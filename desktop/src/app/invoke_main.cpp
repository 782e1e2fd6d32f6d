// nesk-invoke: the real dispatcher and store behind a headless shell, one call per input line.
//
//   nesk-invoke --data-dir DIR [--no-window LABEL]...
//
// Input: NAME, optionally a TAB and the payload (JSON text, or "bytes:" and raw bytes).
// Output per call: "event NAME" and "window LABEL STEP" lines for its effects, then
// "ok JSON" or "err JSON-STRING".
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "app/open_store.h"
#include "hotkeys/hotkeys.h"
#include "shell/headless.h"
#include "shortcuts/recording_service.h"
#include "store/store.h"

namespace {

struct Options {
    std::string data_dir;
    std::vector<std::string> windows = {"main", "picker", "adder"};
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        std::string value = argv[++i];
        if (arg == "--data-dir")
            options.data_dir = value;
        else if (arg == "--no-window")
            std::erase(options.windows, value);
        else
            return std::nullopt;
    }
    if (options.data_dir.empty()) return std::nullopt;
    return options;
}

std::expected<nesk::app::Payload, std::string> read_payload(const std::string& line,
                                                            std::size_t tab) {
    if (tab == std::string::npos) return nesk::json::Value::object();
    std::string text = line.substr(tab + 1);
    if (text.starts_with("bytes:")) return nesk::app::Bytes{text.substr(6)};
    auto value = nesk::json::parse_replacing_lone_surrogates(text);
    if (!value) return std::unexpected("invalid payload: " + value.error());
    return std::move(*value);
}

void answer(bool ok, const std::string& body) {
    std::cout << (ok ? "ok " : "err ") << body << '\n' << std::flush;
}

void answer_error(const std::string& text) {
    answer(false, nesk::json::write(text));
}

} // namespace

int main(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: nesk-invoke --data-dir DIR [--no-window LABEL]...\n");
        return 2;
    }
    nesk::shell::HeadlessApp app(options->data_dir, options->windows,
                                 [](const std::string& line) { std::cout << line << '\n'; });
    auto service = std::make_shared<nesk::shortcuts::RecordingShortcutService>(
        nesk::hotkeys::on_global_shortcut);
    nesk::hotkeys::manage_shortcut_service(app.states(), service);
    nesk::hotkeys::manage_registered_shortcuts(app.states());
    app.states().manage(std::make_shared<nesk::app::AppState>(nesk::app::init_database(app)));

    std::string line;
    while (std::getline(std::cin, line)) {
        std::size_t tab = line.find('\t');
        std::string name = line.substr(0, tab);
        auto payload = read_payload(line, tab);
        if (!payload) {
            answer_error(payload.error());
            continue;
        }
        auto result = nesk::app::invoke_dispatch(name, *payload, app);
        if (!result)
            answer_error(nesk::app::command_not_found(name));
        else
            answer(result->ok, result->body);
    }
    return 0;
}
