#pragma once
// The offline page's files, compiled in as Brotli streams and served under the local shell origin.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelqa::config {

enum class HashKind { Script, Style };

// A content-security-policy source expression: 'sha256-<base64>'.
struct HashEntry {
    HashKind kind;
    std::string_view text;
};

struct AssetEntry {
    std::string_view path;          // "/index.html"
    const std::uint8_t* compressed; // one Brotli stream
    std::size_t compressed_size;
};

struct PageHashes {
    std::string_view page;
    const HashEntry* entries;
    std::size_t count;
};

// Generated at build time from the staged offline page directory.
struct AssetTable {
    const AssetEntry* entries;
    std::size_t entry_count;
    const std::int16_t* slots; // perfect-hash slots: index into entries, or -1
    std::size_t slot_count;
    std::uint32_t seed;
    const HashEntry* script_hashes;
    std::size_t script_hash_count;
    const PageHashes* page_hashes;
    std::size_t page_hash_count;
};

class AssetStore {
public:
    explicit AssetStore(const AssetTable& table) : table_(&table) {}

    // The compiled-in store of this program.
    static AssetStore compiled_in();

    // Uncompressed bytes of the file at exactly `path`, decompressed on each call.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
    // Every script hash plus the page's own entries.
    [[nodiscard]] std::vector<HashEntry> csp_hashes(std::string_view page) const;
    [[nodiscard]] std::vector<std::string_view> paths() const;

private:
    const AssetTable* table_;
};

// The path a request for `request_path` resolves to: one trailing "/" removed, percent-escapes
// decoded, the root giving "/index.html".
[[nodiscard]] std::string resolve_request_path(std::string_view request_path);

} // namespace zelqa::config
