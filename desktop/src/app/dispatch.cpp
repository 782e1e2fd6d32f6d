#include "app/dispatch.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/commands.h"
#include "shell/app.h"

namespace nesk::app {
namespace {

enum class Command {
    read_nesks,
    write_nesks,
    check_item,
    get_nesks_for_picker,
    hide_picker,
    hide_adder,
    refresh_main,
    read_settings,
    write_settings,
    update_hotkeys,
    read_notes,
    write_notes,
    open_url,
    list_dir,
    open_in_editor,
    read_unsaved,
    drop_unsaved,
};

struct NamedCommand {
    std::string_view name;
    Command command;
};

// The length of a name picks the few candidates whose bytes are compared; nothing allocates.
std::optional<Command> match_command(std::string_view name) {
    auto among = [name](std::initializer_list<NamedCommand> candidates) -> std::optional<Command> {
        for (const auto& candidate : candidates)
            if (candidate.name == name) return candidate.command;
        return std::nullopt;
    };
    switch (name.size()) {
    case 8:
        return among({{"open_url", Command::open_url}, {"list_dir", Command::list_dir}});
    case 10:
        return among({{"read_nesks", Command::read_nesks},
                      {"check_item", Command::check_item},
                      {"hide_adder", Command::hide_adder},
                      {"read_notes", Command::read_notes}});
    case 11:
        return among({{"write_nesks", Command::write_nesks},
                      {"hide_picker", Command::hide_picker},
                      {"write_notes", Command::write_notes}});
    case 12:
        return among({{"refresh_main", Command::refresh_main},
                      {"read_unsaved", Command::read_unsaved},
                      {"drop_unsaved", Command::drop_unsaved}});
    case 13:
        return among({{"read_settings", Command::read_settings}});
    case 14:
        return among({{"write_settings", Command::write_settings},
                      {"update_hotkeys", Command::update_hotkeys},
                      {"open_in_editor", Command::open_in_editor}});
    case 20:
        return among({{"get_nesks_for_picker", Command::get_nesks_for_picker}});
    default:
        return std::nullopt;
    }
}

template <class T> using Decoded = std::expected<T, std::string>;

// At most this many named days count as a short read.
constexpr std::size_t quick_days = 7;

// Takes the page-sent parameters of one call by key, with the argument error texts.
class Arguments {
  public:
    Arguments(std::string_view command, const Payload& payload)
        : command_(command), payload_(payload) {}

    Decoded<std::string> text(std::string_view key) const {
        auto member = find(key);
        if (!member) return std::unexpected(member.error());
        if (!(*member)->is_string())
            return std::unexpected(
                framed(key, "invalid type: " + json::describe(**member) + ", expected a string"));
        return (*member)->get<std::string>();
    }

    Decoded<json::Value> value(std::string_view key) const {
        auto member = find(key);
        if (!member) return std::unexpected(member.error());
        return **member;
    }

    // An argument that callers may leave out; null counts as left out.
    Decoded<std::optional<json::Value>> optional_value(std::string_view key) const {
        const auto* value = std::get_if<json::Value>(&payload_);
        if (!value || !value->is_object()) return std::nullopt;
        auto member = value->find(key);
        if (member == value->end() || member->is_null()) return std::nullopt;
        return *member;
    }

    // An optional list of texts, such as the day keys of read_nesks.
    Decoded<std::optional<std::vector<std::string>>> optional_texts(std::string_view key) const {
        auto value = optional_value(key);
        if (!value || !*value) return std::nullopt;
        std::vector<std::string> texts;
        if ((*value)->is_array()) {
            for (const auto& element : **value) {
                if (!element.is_string()) break;
                texts.push_back(element.get<std::string>());
            }
            if (texts.size() == (*value)->size()) return texts;
        }
        return std::unexpected(framed(key, "invalid type: " + json::describe(**value) +
                                               ", expected a sequence of strings"));
    }

    // An optional count: a whole number from 0 up.
    Decoded<std::optional<std::uint64_t>> optional_count(std::string_view key) const {
        auto value = optional_value(key);
        if (!value || !*value) return std::nullopt;
        if ((*value)->is_number_unsigned()) return (*value)->get<std::uint64_t>();
        if ((*value)->is_number_integer() && (*value)->get<std::int64_t>() >= 0)
            return static_cast<std::uint64_t>((*value)->get<std::int64_t>());
        return std::unexpected(framed(key, "invalid type: " + json::describe(**value) +
                                               ", expected a whole number from 0 up"));
    }

    // The `hotkeys` argument of update_hotkeys, read by the record's own rules.
    Decoded<hotkeys::Hotkeys> decode_hotkeys_arg() const {
        auto member = find("hotkeys");
        if (!member) return std::unexpected(member.error());
        auto record = hotkeys::hotkeys_from_value(**member);
        if (!record) return std::unexpected(framed("hotkeys", record.error()));
        return std::move(*record);
    }

  private:
    Decoded<const json::Value*> find(std::string_view key) const {
        const auto* value = std::get_if<json::Value>(&payload_);
        if (!value)
            return std::unexpected(framed(key, "command " + std::string(command_) +
                                                   " expected a value for key " + std::string(key) +
                                                   " but the IPC call used a bytes payload"));
        if (value->is_object()) {
            auto member = value->find(key);
            if (member != value->end()) return &*member;
        }
        return std::unexpected(framed(key, "command " + std::string(command_) +
                                               " missing required key " + std::string(key)));
    }

    std::string framed(std::string_view key, const std::string& detail) const {
        return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
               "`: " + detail;
    }

    std::string_view command_;
    const Payload& payload_;
};

Decoded<std::shared_ptr<AppState>> app_state(shell::App& app, std::string_view command) {
    if (auto state = app.states().try_get<AppState>()) return state;
    return std::unexpected("state not registered for parameter `state` of command `" +
                           std::string(command) + "`: " + shell::StateName<AppState>::value +
                           " has not been registered with the shell");
}

Answer resolved(const json::Value& value) {
    return {true, json::write(value)};
}
Answer resolved(json::Text text) {
    return {true, std::move(text.text)};
}
Answer nothing() {
    return {true, "null"};
}
Answer rejected(const std::string& text) {
    return {false, json::write(json::Value(text))};
}

Answer from(const Status& status) {
    return status ? nothing() : rejected(status.error());
}
Answer from(Decoded<json::Text> text) {
    return text ? resolved(std::move(*text)) : rejected(text.error());
}
Answer from(const Decoded<json::Value>& value) {
    return value ? resolved(*value) : rejected(value.error());
}

// Decodes the parameters in order, each only once those before it succeeded, so a failure names
// the first failing parameter; then runs the body with them.
template <class Body> Answer decode_then(Body&& body) {
    return body();
}

template <class Body, class First, class... Rest>
Answer decode_then(Body&& body, First&& first, Rest&&... rest) {
    auto param = first();
    if (!param) return rejected(param.error());
    return decode_then([&](auto&... later) { return body(*param, later...); }, rest...);
}

Answer run(Command command, std::string_view name, const Arguments& args, shell::App& app) {
    auto state = [&] { return app_state(app, name); };
    auto text = [&](std::string_view key) { return [&args, key] { return args.text(key); }; };
    auto value = [&](std::string_view key) { return [&args, key] { return args.value(key); }; };
    auto optional = [&](std::string_view key) {
        return [&args, key] { return args.optional_value(key); };
    };
    auto hotkeys = [&] { return args.decode_hotkeys_arg(); };
    auto texts = [&](std::string_view key) {
        return [&args, key] { return args.optional_texts(key); };
    };
    auto count = [&](std::string_view key) {
        return [&args, key] { return args.optional_count(key); };
    };
    switch (command) {
    case Command::read_nesks:
        // Callers that name nothing get the whole map; quick-add names its day, the main page
        // asks for what changed since its last read.
        return decode_then(
            [](auto& s, auto& days, auto& since) {
                if (days) return from(read_named_nesks(*s, *days));
                if (since) return from(read_nesks_since(*s, *since));
                return from(read_nesks(*s));
            },
            state, texts("days"), count("since"));
    case Command::write_nesks:
        return decode_then(
            [](auto& s, auto& data, auto& base) {
                return from(write_nesks(*s, data, base ? &*base : nullptr));
            },
            state, value("data"), optional("base"));
    case Command::check_item:
        return decode_then(
            [&](auto& s, auto& date, auto& id) { return from(check_item(app, *s, date, id)); },
            state, text("dateStr"), text("itemId"));
    case Command::get_nesks_for_picker:
        return decode_then(
            [](auto& s, auto& date) { return resolved(get_nesks_for_picker(*s, date)); }, state,
            text("dateStr"));
    case Command::hide_picker:
        hide_picker(app);
        return nothing();
    case Command::hide_adder:
        hide_adder(app);
        return nothing();
    case Command::refresh_main:
        refresh_main(app);
        return nothing();
    case Command::read_settings:
        return decode_then([](auto& s) { return resolved(read_settings(*s)); }, state);
    case Command::write_settings:
        return decode_then([](auto& s, auto& data) { return from(write_settings(*s, data)); },
                           state, value("data"));
    case Command::update_hotkeys:
        return decode_then(
            [&](auto& record) {
                update_hotkeys(app, record);
                return nothing();
            },
            hotkeys);
    case Command::read_notes:
        return decode_then([](auto& s) { return from(read_notes(*s)); }, state);
    case Command::write_notes:
        return decode_then(
            [](auto& s, auto& data, auto& base) {
                return from(write_notes(*s, data, base ? &*base : nullptr));
            },
            state, value("data"), optional("base"));
    case Command::open_url:
        return decode_then([](auto& url) { return from(open_url(url)); }, text("url"));
    case Command::list_dir:
        return decode_then([](auto& path) { return resolved(list_dir(path)); }, text("path"));
    case Command::open_in_editor:
        return decode_then(
            [](auto& editor, auto& file) { return from(open_in_editor(editor, file)); },
            text("editorCmd"), text("file"));
    case Command::read_unsaved:
        return resolved(read_unsaved(app));
    case Command::drop_unsaved:
        return from(drop_unsaved(app));
    }
    return rejected("unknown command");
}

} // namespace

std::optional<Answer> invoke_dispatch(std::string_view name, const Payload& payload,
                                      shell::App& app) {
    auto command = match_command(name);
    if (!command) return std::nullopt;
    return run(*command, name, Arguments(name, payload), app);
}

// The calls that are short whatever the store holds: one row, or one named day.
bool answers_quickly(Command command, const Payload& payload) {
    switch (command) {
    case Command::read_settings:
    case Command::get_nesks_for_picker:
        return true;
    case Command::read_nesks: {
        const auto* value = std::get_if<json::Value>(&payload);
        if (!value || !value->is_object()) return false;
        auto days = value->find("days");
        return days != value->end() && days->is_array() && days->size() <= quick_days;
    }
    default:
        return false;
    }
}

std::optional<Answer> invoke_if_store_free(std::string_view name, const Payload& payload,
                                           shell::App& app) {
    auto command = match_command(name);
    if (!command || !answers_quickly(*command, payload)) return std::nullopt;
    auto state = app.states().try_get<AppState>();
    if (!state) return std::nullopt;
    std::unique_lock lock(state->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return run(*command, name, Arguments(name, payload), app);
}

bool runs_off_loop(std::string_view name) {
    auto command = match_command(name);
    if (!command) return false;
    switch (*command) {
    case Command::read_nesks:
    case Command::write_nesks:
    case Command::get_nesks_for_picker:
    case Command::read_settings:
    case Command::write_settings:
    case Command::read_notes:
    case Command::write_notes:
    case Command::list_dir:
    case Command::read_unsaved:
    case Command::drop_unsaved:
        return true;
    default:
        return false;
    }
}

} // namespace nesk::app
