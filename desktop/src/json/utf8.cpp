#include "json/utf8.h"

namespace nesk::json {
namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Bytes a sequence with this lead byte holds; 0 for a byte that cannot lead one.
std::size_t sequence_width(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The second byte is narrowed for some leads, which rules out overlong forms, surrogates and
// code points above U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) {
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return is_continuation(second);
    }
}

} // namespace

std::string Utf8Error::text() const {
    if (!length) return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
    return "invalid utf-8 sequence of " + std::to_string(*length) + " bytes from index " +
           std::to_string(valid_up_to);
}

std::expected<std::size_t, Utf8Error> check_utf8_sequence(std::string_view text,
                                                          std::size_t start) {
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t width = sequence_width(lead);
    if (width == 0) return std::unexpected(Utf8Error{start, 1});
    for (std::size_t offset = 1; offset < width; ++offset) {
        if (start + offset >= text.size()) return std::unexpected(Utf8Error{start, std::nullopt});
        const auto byte = static_cast<unsigned char>(text[start + offset]);
        const bool fits = offset == 1 ? second_byte_fits(lead, byte) : is_continuation(byte);
        if (!fits) return std::unexpected(Utf8Error{start, offset});
    }
    return width;
}

std::optional<Utf8Error> find_utf8_error(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        // Stored texts are mostly ASCII, and every column of every row read is checked: a byte
        // below 0x80 is a whole sequence and needs no more.
        if (static_cast<unsigned char>(text[index]) < 0x80) {
            ++index;
            continue;
        }
        auto width = check_utf8_sequence(text, index);
        if (!width) return width.error();
        index += *width;
    }
    return std::nullopt;
}

} // namespace nesk::json
