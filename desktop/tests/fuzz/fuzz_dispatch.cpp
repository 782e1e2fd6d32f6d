// invoke_dispatch with any command name and payload, on a store in a temporary folder. An input
// is a conversation of nesk-invoke's lines, NAME or NAME TAB PAYLOAD (JSON, or "bytes:" and raw
// bytes; a payload that is not JSON goes as bytes too). Every input starts on empty tables.
//
// Checked for every call: an answer is JSON text, a refusal the JSON text of a string, and days
// that write_nesks saved read back as written.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "app/open_store.h"
#include "fuzz_support.h"
#include "hotkeys/hotkeys.h"
#include "shell/headless.h"
#include "store/store.h"
#include "json/json.h"

namespace {

namespace fs = std::filesystem;
using namespace nesk;

// Registers whatever parses and keeps no record, so that long runs hold their memory steady.
class AcceptingShortcutService : public shortcuts::ShortcutService {
  public:
    std::expected<void, std::string> register_shortcut(std::string_view text) override {
        auto parsed = parse(text);
        if (!parsed) return std::unexpected(parsed.error());
        return {};
    }
    std::expected<void, std::string> unregister_shortcut(std::string_view) override { return {}; }
};

struct Session {
    Session()
        : folder(make_folder()), app(folder, {"main", "picker", "adder"}, [](const auto&) {}) {
        hotkeys::manage_shortcut_service(app.states(),
                                         std::make_shared<AcceptingShortcutService>());
        hotkeys::manage_registered_shortcuts(app.states());
        state = std::make_shared<app::AppState>(app::init_database(app));
        app.states().manage(state);
    }
    ~Session() {
        state.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static fs::path make_folder() {
        std::string pattern = (fs::temp_directory_path() / "nesk-fuzz-XXXXXX").string();
        fuzz::require(mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
        return pattern;
    }

    void empty_tables() {
        for (auto sql : {"DELETE FROM nesks", "DELETE FROM notes", "DELETE FROM settings"})
            fuzz::require(store::execute(state->db.get(), sql, {}).has_value(), "tables empty");
    }

    fs::path folder;
    shell::HeadlessApp app;
    std::shared_ptr<app::AppState> state;
};

Session& session() {
    static Session one;
    return one;
}

// The conversation's commands that start programs are left out: a fuzzer must not run them.
bool starts_a_program(std::string_view name) {
    return name == "open_url" || name == "open_in_editor";
}

app::Payload payload_of(std::string_view text) {
    if (text.starts_with("bytes:")) return app::Bytes{std::string(text.substr(6))};
    if (auto value = json::parse_replacing_lone_surrogates(text)) return std::move(*value);
    return app::Bytes{std::string(text)};
}

void check_answer(const app::Answer& answer) {
    auto body = json::parse(answer.body);
    fuzz::require(body.has_value(), "an answer is JSON text");
    fuzz::require(answer.ok || body->is_string(), "a refusal is a string");
}

// Each day that write_nesks was given reads back with its value.
void check_days_saved(const app::Payload& payload) {
    const auto* args = std::get_if<json::Value>(&payload);
    if (!args || !args->is_object()) return;
    auto data = args->find("data");
    if (data == args->end() || !data->is_object()) return;
    auto read = app::invoke_dispatch("read_nesks", json::Value::object(), session().app);
    fuzz::require(read && read->ok, "read_nesks answers after a save");
    auto days = json::parse(read->body);
    fuzz::require(days && days->is_object(), "read_nesks gives a map");
    for (const auto& [date, items] : data->items()) {
        auto found = days->find(date);
        fuzz::require(found != days->end() && *found == items, "a saved day reads back");
    }
}

void call(std::string_view line) {
    const auto tab = line.find('\t');
    const std::string_view name = line.substr(0, tab);
    if (starts_a_program(name)) return;
    const app::Payload payload = tab == std::string_view::npos ? app::Payload(json::Value::object())
                                                               : payload_of(line.substr(tab + 1));
    auto answer = app::invoke_dispatch(name, payload, session().app);
    if (!answer) return;
    check_answer(*answer);
    if (name == "write_nesks" && answer->ok) check_days_saved(payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    session().empty_tables();
    std::string_view text = fuzz::as_text(data, size);
    for (int calls = 0; calls < 16 && !text.empty(); ++calls) {
        const auto end = text.find('\n');
        call(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return 0;
}
