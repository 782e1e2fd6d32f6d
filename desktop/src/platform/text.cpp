#include "platform/text.h"
#include "platform/platform.h"

#include <memory>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace nesk::platform {
namespace {

struct CaseMapClose {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
using CaseMap = std::unique_ptr<UCaseMap, CaseMapClose>;

// The root locale: no Turkish or Lithuanian special rules, whatever the user's locale is.
CaseMap open_root_case_map() {
    UErrorCode status = U_ZERO_ERROR;
    CaseMap map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    if (U_FAILURE(status)) return nullptr;
    return map;
}

// Lower-casing through a shared map is safe from several threads once it is set up.
const UCaseMap* root_case_map() {
    static const CaseMap map = open_root_case_map();
    return map.get();
}

std::optional<std::string> lower_with_icu(std::string_view utf8) {
    const UCaseMap* map = root_case_map();
    if (map == nullptr || utf8.size() > INT32_MAX) return std::nullopt;
    const auto length = static_cast<int32_t>(utf8.size());
    // Lower case seldom grows a UTF-8 text by more than half ("İ" -> "i̇"); when it does, ICU says
    // how much room it needs and the second pass has it.
    std::string lowered(utf8.size() + utf8.size() / 2 + 4, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t needed =
            ucasemap_utf8ToLower(map, lowered.data(), static_cast<int32_t>(lowered.size()),
                                 utf8.data(), length, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            lowered.resize(static_cast<std::size_t>(needed));
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        lowered.resize(static_cast<std::size_t>(needed));
        return lowered;
    }
    return std::nullopt;
}

} // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string valid;
    valid.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    int64_t offset = 0;
    while (offset < length) {
        UChar32 code_point = 0;
        U8_NEXT_OR_FFFD(data, offset, length, code_point);
        char encoded[U8_MAX_LENGTH];
        int32_t written = 0;
        U8_APPEND_UNSAFE(encoded, written, code_point);
        valid.append(encoded, static_cast<std::size_t>(written));
    }
    return valid;
}

std::vector<std::string> split_white_space(std::string_view utf8) {
    std::vector<std::string> words;
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int64_t>(utf8.size());
    int64_t word_start = -1;
    for (int64_t offset = 0; offset < length;) {
        const int64_t point_start = offset;
        UChar32 code_point = 0;
        U8_NEXT_OR_FFFD(data, offset, length, code_point);
        const bool blank = u_isUWhiteSpace(code_point);
        if (blank && word_start >= 0) {
            words.emplace_back(utf8.substr(word_start, point_start - word_start));
            word_start = -1;
        } else if (!blank && word_start < 0) {
            word_start = point_start;
        }
    }
    if (word_start >= 0) words.emplace_back(utf8.substr(word_start));
    return words;
}

std::u16string utf16_of(std::string_view utf8) {
    std::u16string units;
    units.reserve(utf8.size());
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int64_t>(utf8.size());
    for (int64_t offset = 0; offset < length;) {
        UChar32 code_point = 0;
        U8_NEXT_OR_FFFD(data, offset, length, code_point);
        char16_t encoded[U16_MAX_LENGTH];
        int32_t written = 0;
        U16_APPEND_UNSAFE(encoded, written, code_point);
        units.append(encoded, static_cast<std::size_t>(written));
    }
    return units;
}

std::string utf8_of(std::u16string_view utf16) {
    std::string text;
    text.reserve(utf16.size());
    const char16_t* data = utf16.data();
    const auto length = static_cast<int64_t>(utf16.size());
    for (int64_t offset = 0; offset < length;) {
        UChar32 code_point = 0;
        U16_NEXT_OR_FFFD(data, offset, length, code_point);
        char encoded[U8_MAX_LENGTH];
        int32_t written = 0;
        U8_APPEND_UNSAFE(encoded, written, code_point);
        text.append(encoded, static_cast<std::size_t>(written));
    }
    return text;
}

std::string to_lower_full(std::string_view utf8) {
    if (auto lowered = lower_with_icu(utf8)) return *std::move(lowered);
    // Only an unusable ICU gets here; the text unchanged still sorts and compares sensibly.
    return std::string(utf8);
}

} // namespace nesk::platform
