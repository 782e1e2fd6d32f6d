#include "shell/page_calls.h"

#include <algorithm>

namespace nesk::shell {

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}
namespace {

constexpr std::string_view private_origin = "nesk://localhost/";
constexpr std::string_view shell_command_prefix = "plugin:";
constexpr std::string_view listen_command = "plugin:event|listen";
constexpr std::string_view unlisten_command = "plugin:event|unlisten";

// A call wraps its arguments in a few levels of its own (the message, the payload, a day map
// around a day), so that whatever the store answered at its deepest can be written back.
constexpr int page_call_depth = json::max_depth + 8;

std::string invalid_argument(std::string_view command, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`";
}

std::expected<std::string, std::string>
text_member(const json::Value& payload, std::string_view command, std::string_view key) {
    if (payload.is_object()) {
        auto found = payload.find(key);
        if (found != payload.end() && found->is_string() &&
            !found->get_ref<const std::string&>().empty())
            return found->get<std::string>();
    }
    return std::unexpected(invalid_argument(command, key));
}

std::expected<std::int64_t, std::string> id_member(const json::Value& payload,
                                                   std::string_view command, std::string_view key) {
    if (payload.is_object()) {
        auto found = payload.find(key);
        if (found != payload.end() && found->is_number_integer()) return found->get<std::int64_t>();
    }
    return std::unexpected(invalid_argument(command, key));
}

const json::Value& json_payload(const Payload& payload) {
    static const json::Value none;
    const auto* value = std::get_if<json::Value>(&payload);
    return value ? *value : none;
}

struct SubscriptionArgs {
    std::string event;
    std::int64_t handler;
};

// The event name and the handler id of a subscribe or unsubscribe call.
std::expected<SubscriptionArgs, std::string>
subscription_args(const PageCall& call, std::string_view command, std::string_view id_key) {
    const json::Value& payload = json_payload(call.payload);
    auto event = text_member(payload, command, "event");
    if (!event) return std::unexpected(event.error());
    auto handler = id_member(payload, command, id_key);
    if (!handler) return std::unexpected(handler.error());
    return SubscriptionArgs{std::move(*event), *handler};
}

PageAnswer subscribe(const PageCall& call, Subscriptions& subscriptions) {
    auto args = subscription_args(call, "listen", "handler");
    if (!args) return std::unexpected(args.error());
    subscriptions.add(args->event, args->handler);
    return json::write(json::Value(args->handler));
}

PageAnswer unsubscribe(const PageCall& call, Subscriptions& subscriptions) {
    auto args = subscription_args(call, "unlisten", "eventId");
    if (!args) return std::unexpected(args.error());
    subscriptions.remove(args->event, args->handler);
    return std::string("null");
}

PageAnswer answer_shell_command(const PageCall& call, const PageCallContext& context) {
    if (!context.allows(call.name, context.window_label))
        return std::unexpected("Command " + call.name + " not allowed by ACL");
    if (call.name == listen_command) return subscribe(call, context.subscriptions);
    if (call.name == unlisten_command) return unsubscribe(call, context.subscriptions);
    return std::unexpected(command_not_found(call.name));
}

int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string private_uri(std::string_view page_path) {
    return std::string(private_origin) + std::string(page_path);
}

bool is_private_origin(std::string_view uri) {
    return uri.starts_with(private_origin);
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    const std::string invalid = "invalid base64 payload";
    if (text.size() % 4 != 0) return std::unexpected(invalid);
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text.substr(0, text.size() - padding)) {
        int digit = base64_digit(c);
        if (digit < 0) return std::unexpected(invalid);
        bits = (bits << 6) | static_cast<std::uint32_t>(digit);
        if (++count == 4) {
            bytes.push_back(static_cast<char>(bits >> 16));
            bytes.push_back(static_cast<char>(bits >> 8));
            bytes.push_back(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // The unused low bits of a padded group must be zero, so every text has one reading.
    if (count == 3) {
        if (bits & 0x3) return std::unexpected(invalid);
        bytes.push_back(static_cast<char>(bits >> 10));
        bytes.push_back(static_cast<char>(bits >> 2));
    } else if (count == 2) {
        if (bits & 0xf) return std::unexpected(invalid);
        bytes.push_back(static_cast<char>(bits >> 4));
    }
    return bytes;
}

std::expected<PageCall, std::string> decode_page_call(std::string_view message_json) {
    const std::string invalid = "invalid page call";
    auto message = json::parse_replacing_lone_surrogates(message_json, page_call_depth);
    if (!message || !message->is_object()) return std::unexpected(invalid);
    auto name = message->find("cmd");
    if (name == message->end() || !name->is_string()) return std::unexpected(invalid);
    PageCall call{name->get<std::string>(), json::Value::object()};
    if (auto bytes = message->find("bytes"); bytes != message->end()) {
        if (!bytes->is_string()) return std::unexpected(invalid);
        auto decoded = decode_base64(bytes->get_ref<const std::string&>());
        if (!decoded) return std::unexpected(decoded.error());
        call.payload = Bytes{std::move(*decoded)};
    } else if (auto payload = message->find("payload"); payload != message->end()) {
        call.payload = std::move(*payload);
    }
    return call;
}

void Subscriptions::add(std::string event, std::int64_t handler) {
    entries_.push_back({std::move(event), handler});
}

void Subscriptions::remove(std::string_view event, std::int64_t handler) {
    std::erase_if(entries_, [&](const Entry& entry) {
        return entry.event == event && entry.handler == handler;
    });
}

bool Subscriptions::any_for(std::string_view event) const {
    return std::ranges::any_of(entries_, [&](const Entry& entry) { return entry.event == event; });
}

std::vector<std::string> Subscriptions::events() const {
    std::vector<std::string> names;
    for (const auto& entry : entries_)
        if (std::ranges::find(names, entry.event) == names.end()) names.push_back(entry.event);
    return names;
}

PageAnswer answer_page_call(const PageCall& call, PageCallContext context) {
    if (call.name.starts_with(shell_command_prefix)) return answer_shell_command(call, context);
    return answer_dispatched(call, context.dispatch, context.app);
}

PageAnswer answer_dispatched(const PageCall& call, const CommandHandler& dispatch, App& app) {
    auto answer = dispatch(call.name, call.payload, app);
    if (!answer) return std::unexpected(command_not_found(call.name));
    if (!answer->ok) return std::unexpected(rejection_text(answer->body));
    return std::move(answer->body);
}

std::string rejection_text(std::string_view error_body) {
    auto value = json::parse(error_body);
    if (value && value->is_string()) return value->get<std::string>();
    return std::string(error_body);
}

std::string event_delivery_script(std::string_view event) {
    return "if (window.nesk) window.nesk.deliver(" + json::write(json::Value(std::string(event))) +
           ", null);";
}

} // namespace nesk::shell
