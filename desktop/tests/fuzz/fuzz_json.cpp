// The strict JSON reader on any bytes: what it accepts is written and read back unchanged.
#include "fuzz_support.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nesk;
    auto value = json::parse(fuzz::as_text(data, size));
    if (!value) return 0;
    (void)json::describe(*value);
    const std::string written = json::write(*value);
    auto again = json::parse(written);
    fuzz::require(again.has_value(), "the written text reads back");
    fuzz::require(*again == *value, "the value read back is the value written");
    fuzz::require(json::write(*again) == written, "writing a value read back gives the same text");
    return 0;
}
