#include "json/json.h"

#include <cmath>
#include <cstdio>

namespace nesk::json {
namespace {

bool starts_with_byte_order_mark(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF");
}

// The reader itself has no depth limit, so the structure is measured before parsing.
// Brackets inside strings do not count; an invalid text that passes here fails in the parser.
bool nesting_within_limit(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > max_depth) return false;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

// Debug-style quoting of a text: the form in which a string value is described.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string float_text(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    std::string text = Value(number).dump();
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

} // namespace

std::expected<Value, std::string> parse(std::string_view text) {
    if (starts_with_byte_order_mark(text))
        return std::unexpected("byte order mark before the value");
    if (!nesting_within_limit(text)) return std::unexpected("recursion limit exceeded");
    try {
        return Value::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const Value::exception& error) {
        return std::unexpected(error.what());
    }
}

std::string write(const Value& value) {
    // Values built natively may hold text that is not UTF-8; it is written with U+FFFD
    // rather than failing the whole document.
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string describe(const Value& value) {
    switch (value.type()) {
    case Value::value_t::null:
        return "unit value";
    case Value::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Value::value_t::number_float:
        return "floating point `" + float_text(value.get<double>()) + "`";
    case Value::value_t::string:
        return "string " + quoted(value.get<std::string>());
    case Value::value_t::array:
        return "sequence";
    case Value::value_t::object:
        return "map";
    case Value::value_t::binary:
        return "byte array";
    case Value::value_t::discarded:
        break;
    }
    return "unit value";
}

} // namespace nesk::json
