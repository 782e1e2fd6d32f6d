#include "json/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace nesk::json {
namespace {

bool starts_with_byte_order_mark(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF");
}

// The reader itself has no depth limit, so the structure is measured before parsing.
// Brackets inside strings do not count; an invalid text that passes here fails in the parser.
bool nesting_within_limit(std::string_view text, int depth_limit) {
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
            if (++depth > depth_limit) return false;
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
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        append_shown(out, c);
    }
    return out + "\"";
}

std::optional<unsigned> hex_unit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned unit = 0;
    for (char c : text.substr(at, 4)) {
        unit <<= 4;
        if (c >= '0' && c <= '9')
            unit |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            unit |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unit |= static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return unit;
}

bool is_high_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code unit of the "\uXXXX" escape at `at`, if one is there.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 2 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    return hex_unit(text, at + 2);
}

// The text with each unpaired surrogate escape inside a string turned into "\ufffd". Both
// escapes have six characters, so the positions in any later error message stay true.
std::string with_lone_surrogates_replaced(std::string_view text) {
    std::string out(text);
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (!in_string || c != '\\') {
            if (c == '"') in_string = !in_string;
            ++i;
            continue;
        }
        const auto unit = escaped_unit(text, i);
        if (!unit) {
            i += 2; // any other escape, or a malformed one that the reader refuses
            continue;
        }
        if (is_high_surrogate(*unit)) {
            const auto next = escaped_unit(text, i + 6);
            if (next && is_low_surrogate(*next)) {
                i += 12;
                continue;
            }
        }
        if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) out.replace(i, 6, "\\ufffd");
        i += 6;
    }
    return out;
}

std::string float_text(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    std::string text = Value(number).dump();
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

} // namespace

void append_shown(std::string& out, char c) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\0':
        out += "\\0";
        return;
    default:
        break;
    }
    if (byte < 0x20 || byte == 0x7f) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
        out += escape;
    } else {
        out += c;
    }
}

int nesting_depth(const Value& value) {
    if (!value.is_array() && !value.is_object()) return 0;
    int deepest = 0;
    for (const Value& element : value)
        deepest = std::max(deepest, nesting_depth(element));
    return deepest + 1;
}

std::expected<Value, std::string> parse(std::string_view text, int depth_limit) {
    if (starts_with_byte_order_mark(text))
        return std::unexpected("byte order mark before the value");
    if (!nesting_within_limit(text, depth_limit))
        return std::unexpected("recursion limit exceeded");
    try {
        return Value::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const Value::exception& error) {
        return std::unexpected(error.what());
    }
}

std::expected<Value, std::string> parse_replacing_lone_surrogates(std::string_view text,
                                                                  int depth_limit) {
    return parse(with_lone_surrogates_replaced(text), depth_limit);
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
