// The hotkeys record reader on any JSON value, and the normalisation of what it reads.
#include "fuzz_support.h"
#include "hotkeys/hotkeys.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nesk;
    auto value = json::parse(fuzz::as_text(data, size));
    if (!value) return 0;
    auto record = hotkeys::hotkeys_from_value(*value);
    if (!record) {
        fuzz::require(!record.error().empty(), "a refused record says why");
        return 0;
    }
    for (const auto& field : record->fields) {
        const std::string normal = hotkeys::normalize_accelerator(field);
        fuzz::require(hotkeys::normalize_accelerator(normal) == normal,
                      "normalising twice changes nothing");
    }
    return 0;
}
