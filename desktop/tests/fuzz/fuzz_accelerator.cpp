// The accelerator parser on any text, alone and after the hotkeys' normalisation.
#include "fuzz_support.h"
#include "hotkeys/hotkeys.h"
#include "shortcuts/accelerator.h"

namespace {

void parse_and_check(std::string_view text) {
    using namespace nesk;
    auto shortcut = shortcuts::parse_accelerator(text);
    if (!shortcut) {
        fuzz::require(!shortcut.error().empty(), "a refused accelerator says why");
        return;
    }
    fuzz::require(!shortcut->key.empty(), "a parsed accelerator has a key");
    auto again = shortcuts::canonical_key(shortcut->key);
    fuzz::require(again && *again == shortcut->key, "a canonical key is its own canonical key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = nesk::fuzz::as_text(data, size);
    parse_and_check(text);
    parse_and_check(nesk::hotkeys::normalize_accelerator(text));
    return 0;
}
