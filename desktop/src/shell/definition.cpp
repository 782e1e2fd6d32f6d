#include "shell/definition.h"

#include <brotli/decode.h>

#include <algorithm>
#include <expected>
#include <memory>

#include "shell/definition_data.h"

namespace nesk::shell {
namespace {

struct DecoderRelease {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// The whole stream, or an error when it is damaged, cut short or followed by other bytes.
std::expected<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> data) {
    std::unique_ptr<BrotliDecoderState, DecoderRelease> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::unexpected("out of memory");
    std::size_t available_in = data.size();
    const std::uint8_t* next_in = data.data();
    std::string out;
    for (;;) {
        // No output buffer of ours: the decoder keeps the output until it is taken.
        std::size_t available_out = 0;
        auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                    &available_out, nullptr, nullptr);
        std::size_t size = 0;
        const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
        out.append(reinterpret_cast<const char*>(chunk), size);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0) return std::unexpected("bytes after the end of the stream");
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return std::unexpected("stream cut short");
        case BROTLI_DECODER_RESULT_ERROR:
            break;
        }
        return std::unexpected(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
}

} // namespace

std::optional<PageBody> PageTable::get(std::string_view path) const {
    auto found = std::ranges::lower_bound(files_, path, {}, &PageFile::path);
    if (found == files_.end() || found->path != path) return std::nullopt;
    // The stored bytes are built into the program; a damaged file is served as missing.
    auto bytes = brotli_decompress(found->compressed);
    if (!bytes) return std::nullopt;
    return PageBody{found->content_type, std::move(*bytes)};
}

bool AppDefinition::allows(std::string_view command, std::string_view window_label) const {
    return std::ranges::any_of(allowed_commands, [&](const AllowedCommand& granted) {
        return granted.name == command &&
               std::ranges::find(granted.windows, window_label) != granted.windows.end();
    });
}

std::string_view application_identifier() {
    return definition_data::identity.identifier;
}

AppDefinition build_app_context(std::span<const PageFile> embedded_pages) {
    const auto& identity = definition_data::identity;
    return AppDefinition{
        .product_name = identity.product_name,
        .version = identity.version,
        .identifier = identity.identifier,
        .package_name = identity.package_name,
        .windows = definition_data::windows(),
        .pages = PageTable(embedded_pages),
        .page_scripts = definition_data::page_scripts(),
        .allowed_commands = definition_data::allowed_commands(),
        .default_window_icon = definition_data::default_window_icon(),
    };
}

} // namespace nesk::shell
