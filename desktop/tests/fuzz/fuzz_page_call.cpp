// The decoder of a page's message and its Base64 reader on any text. Base64 that decodes must be
// the one canonical text of those bytes.
#include <string>

#include "fuzz_support.h"
#include "shell/page_calls.h"

namespace {

std::string encode_base64(std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            text += digits[(group >> shift) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) return text;
    unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += digits[(group >> 18) & 63];
    text += digits[(group >> 12) & 63];
    text += rest == 2 ? digits[(group >> 6) & 63] : '=';
    text += '=';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nesk;
    const auto text = fuzz::as_text(data, size);
    if (auto bytes = shell::decode_base64(text))
        fuzz::require(encode_base64(*bytes) == text, "decoded Base64 encodes to the same text");
    if (auto call = shell::decode_page_call(text)) {
        if (const auto* value = std::get_if<json::Value>(&call->payload))
            fuzz::require(json::parse(json::write(*value)).has_value(),
                          "a decoded payload writes as JSON");
    }
    return 0;
}
