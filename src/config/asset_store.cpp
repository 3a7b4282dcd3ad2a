#include "config/asset_store.hpp"

#include "config/asset_hash.hpp"

#include "base/url/url_percent_encode.hpp"

#include <brotli/decode.h>

#include <memory>

namespace zelqa::config {

namespace {

// Owned here rather than with the GTK layer's owners: the configuration sits below that layer and
// includes none of its headers.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::vector<std::uint8_t>> brotli_decompress(const std::uint8_t* data,
                                                           std::size_t size) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    // Text assets shrink to about a quarter; the buffer grows when that guess is short.
    std::vector<std::uint8_t> out(size * 4 + 1024);
    std::size_t available_in = size;
    const std::uint8_t* next_in = data;
    std::size_t produced = 0;
    for (;;) {
        std::size_t available_out = out.size() - produced;
        std::uint8_t* next_out = out.data() + produced;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        produced = static_cast<std::size_t>(next_out - out.data());
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0) {
                return std::nullopt; // bytes after the end of the stream
            }
            out.resize(produced);
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: out.resize(out.size() * 2); break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: // the whole stream was given: it is truncated
        case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
        }
    }
}

} // namespace

std::optional<std::vector<std::uint8_t>> AssetStore::get(std::string_view path) const {
    if (table_->slot_count == 0) {
        return std::nullopt;
    }
    const std::int16_t index =
        table_->slots[asset_slot_hash(path, table_->seed) % table_->slot_count];
    if (index < 0 || static_cast<std::size_t>(index) >= table_->entry_count) {
        return std::nullopt;
    }
    // The slot only says where the key would be; the key itself must match exactly.
    const AssetEntry& entry = table_->entries[index];
    if (entry.path != path) {
        return std::nullopt;
    }
    return brotli_decompress(entry.compressed, entry.compressed_size);
}

std::vector<HashEntry> AssetStore::csp_hashes(std::string_view page) const {
    std::vector<HashEntry> hashes(table_->script_hashes,
                                  table_->script_hashes + table_->script_hash_count);
    for (std::size_t i = 0; i < table_->page_hash_count; ++i) {
        const PageHashes& own = table_->page_hashes[i];
        if (own.page == page) {
            hashes.insert(hashes.end(), own.entries, own.entries + own.count);
        }
    }
    return hashes;
}

std::vector<std::string_view> AssetStore::paths() const {
    std::vector<std::string_view> result;
    result.reserve(table_->entry_count);
    for (std::size_t i = 0; i < table_->entry_count; ++i) {
        result.push_back(table_->entries[i].path);
    }
    return result;
}

std::string resolve_request_path(std::string_view request_path) {
    if (request_path.ends_with('/')) {
        request_path.remove_suffix(1);
    }
    if (request_path.empty()) {
        return "/index.html";
    }
    // A "%" not followed by two hex digits stays as it is.
    return base::percent_encode::percent_decode(request_path);
}

} // namespace zelqa::config
