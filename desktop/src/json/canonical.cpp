#include "json/canonical.h"

#include <array>
#include <cstring>

#include "json/json.h"
#include "json/utf8.h"

namespace nesk::json {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Bytes that stand for themselves inside a string as write() gives it.
constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte)
        plain[byte] = byte != '"' && byte != '\\';
    return plain;
}();

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The escapes write() uses: the short ones, and \u00XX for the other control characters.
std::size_t escape_length(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size()) return 0;
    switch (text[at + 1]) {
    case '"':
    case '\\':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        return 2;
    case 'u':
        break;
    default:
        return 0;
    }
    if (at + 6 > text.size() || text.compare(at + 2, 2, "00") != 0) return 0;
    const char high = text[at + 4];
    const char low = text[at + 5];
    if ((high != '0' && high != '1') || !is_lower_hex(low)) return 0;
    const int unit = (high - '0') * 16 + (low <= '9' ? low - '0' : low - 'a' + 10);
    const bool has_short_form =
        unit == '\b' || unit == '\t' || unit == '\n' || unit == '\f' || unit == '\r';
    return has_short_form ? 0 : 6;
}

class Checker {
  public:
    explicit Checker(std::string_view text) : text_(text) {}

    bool whole() {
        std::size_t end = value(0, 0);
        return end == text_.size();
    }

  private:
    char at(std::size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }

    std::size_t value(std::size_t pos, int depth) {
        switch (at(pos)) {
        case '{':
            return depth < max_depth ? object(pos, depth + 1) : npos;
        case '[':
            return depth < max_depth ? array(pos, depth + 1) : npos;
        case '"':
            return string(pos);
        case 't':
            return literal(pos, "true");
        case 'f':
            return literal(pos, "false");
        case 'n':
            return literal(pos, "null");
        default:
            return number(pos);
        }
    }

    std::size_t literal(std::size_t pos, std::string_view word) const {
        return text_.compare(pos, word.size(), word) == 0 ? pos + word.size() : npos;
    }

    std::size_t string(std::size_t pos) const {
        ++pos;
        while (pos < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[pos]);
            if (plain_bytes[byte]) {
                ++pos;
            } else if (byte == '"') {
                return pos + 1;
            } else if (byte == '\\') {
                const std::size_t length = escape_length(text_, pos);
                if (!length) return npos;
                pos += length;
            } else {
                // A control byte is written escaped, never as it is.
                if (byte < 0x80) return npos;
                auto width = check_utf8_sequence(text_, pos);
                if (!width) return npos;
                pos += *width;
            }
        }
        return npos;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::size_t digits(std::size_t pos) const {
        while (is_digit(at(pos)))
            ++pos;
        return pos;
    }

    // Short integers are written as they are read; anything else is compared with its
    // rewriting, which is rare enough in stored days not to matter.
    std::size_t number(std::size_t pos) const {
        const std::size_t start = pos;
        const bool negative = at(pos) == '-';
        if (negative) ++pos;
        if (!is_digit(at(pos))) return npos;
        const std::size_t integer_start = pos;
        pos = at(pos) == '0' ? pos + 1 : digits(pos);
        const std::size_t integer_digits = pos - integer_start;
        bool plain_integer = true;
        if (at(pos) == '.') {
            plain_integer = false;
            const std::size_t fraction = pos + 1;
            pos = digits(fraction);
            if (pos == fraction) return npos;
        }
        if (at(pos) == 'e' || at(pos) == 'E') {
            plain_integer = false;
            ++pos;
            if (at(pos) == '+' || at(pos) == '-') ++pos;
            const std::size_t exponent = pos;
            pos = digits(exponent);
            if (pos == exponent) return npos;
        }
        const bool negative_zero = negative && text_[integer_start] == '0';
        if (plain_integer && !negative_zero && integer_digits <= 18) return pos;
        return rewrites_to_itself(text_.substr(start, pos - start)) ? pos : npos;
    }

    static bool rewrites_to_itself(std::string_view token) {
        auto value = Value::parse(token.begin(), token.end(), nullptr, false);
        return !value.is_discarded() && value.dump() == token;
    }

    std::size_t array(std::size_t pos, int depth) {
        ++pos;
        if (at(pos) == ']') return pos + 1;
        while (true) {
            pos = value(pos, depth);
            if (pos == npos) return npos;
            if (at(pos) == ']') return pos + 1;
            if (at(pos) != ',') return npos;
            ++pos;
        }
    }

    // Names with escapes would have to be compared decoded: such objects go the long way.
    std::size_t object(std::size_t pos, int depth) {
        ++pos;
        if (at(pos) == '}') return pos + 1;
        std::string_view previous;
        bool first = true;
        while (true) {
            if (at(pos) != '"') return npos;
            const std::size_t name_end = string(pos);
            if (name_end == npos) return npos;
            const std::string_view name = text_.substr(pos + 1, name_end - pos - 2);
            if (name.find('\\') != npos) return npos;
            if (!first && !(previous < name)) return npos;
            previous = name;
            first = false;
            if (at(name_end) != ':') return npos;
            pos = value(name_end + 1, depth);
            if (pos == npos) return npos;
            if (at(pos) == '}') return pos + 1;
            if (at(pos) != ',') return npos;
            ++pos;
        }
    }

    std::string_view text_;
};

std::size_t string_end(std::string_view text, std::size_t at) {
    for (++at; text[at] != '"'; ++at)
        if (text[at] == '\\') ++at;
    return at + 1;
}

} // namespace

bool is_canonical(std::string_view text) {
    return Checker(text).whole();
}

std::size_t canonical_value_end(std::string_view text, std::size_t at) {
    switch (text[at]) {
    case '"':
        return string_end(text, at);
    case '{':
    case '[': {
        int depth = 0;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '"') {
                at = string_end(text, at) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return at + 1;
            }
        }
        return at;
    }
    default: {
        const std::size_t end = text.find_first_of(",]}", at);
        return end == npos ? text.size() : end;
    }
    }
}

void append_string(std::string& out, std::string_view utf8) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++pos) {
        const auto byte = static_cast<unsigned char>(utf8[pos]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(utf8, run, pos - run);
        run = pos + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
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
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(utf8, run, utf8.size() - run);
    out += '"';
}

} // namespace nesk::json
