// The strict JSON reader on any bytes: what it accepts is written and read back unchanged, and
// a text taken as already written that way is exactly its own writing.
#include "fuzz_support.h"
#include "json/canonical.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nesk;
    const auto text = fuzz::as_text(data, size);
    auto value = json::parse(text);
    if (json::is_canonical(text))
        fuzz::require(value && json::write(*value) == text, "a canonical text is its own writing");
    if (!value) return 0;
    (void)json::describe(*value);
    const std::string written = json::write(*value);
    auto again = json::parse(written);
    fuzz::require(again.has_value(), "the written text reads back");
    fuzz::require(*again == *value, "the value read back is the value written");
    fuzz::require(json::write(*again) == written, "writing a value read back gives the same text");
    return 0;
}
