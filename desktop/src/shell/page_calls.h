// What travels between the pages and the native side, without the toolkit: the private origin,
// the decoding of a page's call, the answer to it (shell commands, subscriptions, the
// dispatcher) and the script that hands an event to a page.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/app.h"
#include "json/json.h"

namespace nesk::shell {

// Arguments a page sent as raw bytes instead of a JSON value.
struct Bytes {
    std::string data;
};
using Payload = std::variant<json::Value, Bytes>;

struct Answer {
    bool ok = true;
    // ok: the result's compact JSON text; otherwise the JSON text of the error value (a string).
    std::string body;
};

// "Command NAME not found", the shell's text for a name that nothing handles.
std::string command_not_found(std::string_view name);

inline constexpr std::string_view private_scheme = "nesk";

// "nesk://localhost/" followed by the page path (which has no leading "/").
std::string private_uri(std::string_view page_path);

// Whether the URI names a document of the private origin, exactly nesk://localhost/...
bool is_private_origin(std::string_view uri);

struct PageCall {
    std::string name;
    Payload payload;
};

// A page's message {cmd, payload} or {cmd, bytes: base64} as JSON text. A call without a payload
// carries an empty object.
std::expected<PageCall, std::string> decode_page_call(std::string_view message_json);

// Strict Base64 (RFC 4648, with padding); anything else fails.
std::expected<std::string, std::string> decode_base64(std::string_view text);

// The events one page has subscribed to, by the handler ids its own table gave them.
class Subscriptions {
  public:
    void add(std::string event, std::int64_t handler);
    void remove(std::string_view event, std::int64_t handler);
    bool any_for(std::string_view event) const;
    // The subscribed event names in subscription order, each once.
    std::vector<std::string> events() const;
    // A new document starts with an empty table of handlers.
    void clear() { entries_.clear(); }

  private:
    struct Entry {
        std::string event;
        std::int64_t handler;
    };
    std::vector<Entry> entries_;
};

using CommandHandler = std::function<std::optional<Answer>(std::string_view, const Payload&, App&)>;
// Whether the access list grants the shell command to the window with this label.
using AccessCheck = std::function<bool(std::string_view command, std::string_view label)>;

// Resolves the page's promise with JSON text, or rejects it with a plain text.
using PageAnswer = std::expected<std::string, std::string>;

struct PageCallContext {
    std::string_view window_label;
    Subscriptions& subscriptions;
    const AccessCheck& allows;
    const CommandHandler& dispatch;
    App& app;
};

// Shell commands ("plugin:...") are checked against the access list and answered here (the event
// group's subscriptions; every other granted one is not found); other names go to the
// dispatcher, and a name it does not know is not found.
PageAnswer answer_page_call(const PageCall& call, PageCallContext context);

// A call of the dispatcher's, answered as answer_page_call answers it; it touches no window
// state, so it may run on any thread when the command does.
PageAnswer answer_dispatched(const PageCall& call, const CommandHandler& dispatch, App& app);

// The text a page's promise rejects with, from the JSON text of the dispatcher's error value.
std::string rejection_text(std::string_view error_body);

// Script run in a page to hand the event, with a null payload, to that page's handlers of it.
std::string event_delivery_script(std::string_view event);

} // namespace nesk::shell
