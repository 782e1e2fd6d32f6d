// Whether bytes are UTF-8: the store refuses texts that are not, and the form check of stored
// JSON texts must agree with it on every sequence.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace nesk::json {

// Where a text stops being UTF-8. `length` is how many bytes make the invalid sequence, or
// none when the text ends inside a sequence that was valid so far.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> length;

    std::string text() const;
};

// Checks the sequence that starts at `start`, which must lie inside the text; on success gives
// its width.
std::expected<std::size_t, Utf8Error> check_utf8_sequence(std::string_view text, std::size_t start);

std::optional<Utf8Error> find_utf8_error(std::string_view text);

} // namespace nesk::json
