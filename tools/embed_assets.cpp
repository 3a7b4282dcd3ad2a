// Build-time generator of the compiled-in asset tables.
//
//   embed_assets store STAGED_DIR OUT.cpp       the offline page: Brotli streams, CSP hashes and
//                                               a perfect-hash slot table for
//                                               AssetStore::compiled_in()
//   embed_assets blobs OUT.cpp NAME=FILE ...    plain byte arrays NAME[] and NAME_SIZE
//
// Output is written to a temporary file and renamed, so an interrupted build never leaves a
// truncated source behind that looks up to date.
#include "../src/base/text/ascii_case.hpp"
#include "../src/config/asset_hash.hpp"

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using zelqa::base::ascii_ends_with_ci;
using zelqa::base::ascii_equal_ci;
using zelqa::config::asset_slot_hash;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct GCharDeleter {
    void operator()(gchar* p) const { g_free(p); }
};
struct ChecksumDeleter {
    void operator()(GChecksum* c) const { g_checksum_free(c); }
};

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes brotli_compress(const Bytes& input, BrotliEncoderMode mode) {
    Bytes out(BrotliEncoderMaxCompressedSize(input.size()) + 64);
    std::size_t out_size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, input.size(),
                               input.data(), &out_size, out.data())) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(out_size);
    return out;
}

// A content-security-policy source expression: 'sha256-<standard Base64 of the digest>'.
std::string csp_sha256(std::string_view data) {
    std::unique_ptr<GChecksum, ChecksumDeleter> sum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(data.data()),
                      static_cast<gssize>(data.size()));
    guint8 digest[32];
    gsize digest_len = sizeof digest;
    g_checksum_get_digest(sum.get(), digest, &digest_len);
    std::unique_ptr<gchar, GCharDeleter> b64(g_base64_encode(digest, digest_len));
    return "'sha256-" + std::string(b64.get()) + "'";
}

std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        if (ascii_equal_ci(hay.substr(i, needle.size()), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// End of the start tag that begins at `open` ('<'), honouring quoted attribute values.
std::size_t tag_end(std::string_view html, std::size_t open) {
    char quote = 0;
    for (std::size_t i = open; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

bool has_attribute(std::string_view tag, std::string_view name) {
    std::size_t at = 0;
    while ((at = find_ci(tag, name, at)) != std::string_view::npos) {
        const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
        const std::size_t after = at + name.size();
        const bool ends =
            after < tag.size() && (tag[after] == '=' || tag[after] == '>' || tag[after] == '/' ||
                                   std::isspace(static_cast<unsigned char>(tag[after])));
        if (starts && ends) {
            return true;
        }
        at = after;
    }
    return false;
}

struct HashText {
    bool style;
    std::string text;
};

// Hashes of the inline <script> (without src) and <style> elements of a page, in document order.
std::vector<HashText> inline_hashes(std::string_view html) {
    std::vector<HashText> hashes;
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        if (html.substr(at, 4) == "<!--") {
            const std::size_t close = html.find("-->", at + 4);
            at = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        const bool script = find_ci(html.substr(at, 7), "<script", 0) == 0;
        const bool style = !script && find_ci(html.substr(at, 6), "<style", 0) == 0;
        const std::size_t name_end = at + (script ? 7 : 6);
        if ((!script && !style) || name_end >= html.size() ||
            !(std::isspace(static_cast<unsigned char>(html[name_end])) || html[name_end] == '>' ||
              html[name_end] == '/')) {
            ++at;
            continue;
        }
        const std::size_t open_end = tag_end(html, at);
        if (open_end == std::string_view::npos) {
            throw std::runtime_error("unterminated start tag");
        }
        const std::string_view closing = script ? "</script" : "</style";
        const std::size_t close = find_ci(html, closing, open_end + 1);
        if (close == std::string_view::npos) {
            throw std::runtime_error("element without end tag");
        }
        const std::string_view tag = html.substr(at, open_end - at + 1);
        if (!(script && has_attribute(tag, "src"))) {
            hashes.push_back({style, csp_sha256(html.substr(open_end + 1, close - open_end - 1))});
        }
        at = close + closing.size();
    }
    return hashes;
}

// A C++ string literal; octal escapes always take three digits, so no following character extends
// them.
std::string cpp_string(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7f || c == '?') {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

void write_bytes(std::ostream& out, std::string_view name, const Bytes& bytes) {
    out << "const std::uint8_t " << name << "[] = {";
    if (bytes.empty()) {
        out << "0"; // a C++ array cannot be empty; the size below stays 0
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(bytes[i]) << ',';
    }
    out << "\n};\n";
}

void write_output(const fs::path& path, const std::string& text) {
    const fs::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            throw std::runtime_error("cannot write " + temp.string());
        }
    }
    fs::rename(temp, path);
}

struct Asset {
    std::string key;
    Bytes compressed;
};

struct SlotTable {
    std::uint32_t seed;
    std::vector<std::int16_t> slots;
};

// The first seed under which every key has a slot of its own; twice as many slots as keys
// (a power of two) keeps the search short.
SlotTable find_perfect_hash(const std::vector<Asset>& assets) {
    std::size_t slot_count = 1;
    while (slot_count < 2 * assets.size()) {
        slot_count *= 2;
    }
    for (std::uint32_t seed = 0; seed < 10'000'000; ++seed) {
        std::vector<std::int16_t> slots(slot_count, -1);
        bool clash = false;
        for (std::size_t i = 0; i < assets.size() && !clash; ++i) {
            auto& slot = slots[asset_slot_hash(assets[i].key, seed) % slot_count];
            clash = slot != -1;
            slot = static_cast<std::int16_t>(i);
        }
        if (!clash) {
            return {seed, std::move(slots)};
        }
    }
    throw std::runtime_error("no perfect-hash seed found");
}

BrotliEncoderMode mode_for(std::string_view key) {
    if (ascii_ends_with_ci(key, ".woff2")) {
        return BROTLI_MODE_FONT;
    }
    for (const auto ext : {".html", ".js", ".css", ".txt", ".json", ".webmanifest", ".svg"}) {
        if (ascii_ends_with_ci(key, ext)) {
            return BROTLI_MODE_TEXT;
        }
    }
    return BROTLI_MODE_GENERIC;
}

void write_hash_entries(std::ostream& out, std::string_view name,
                        const std::vector<HashText>& hashes) {
    out << "const HashEntry " << name << "[] = {\n";
    for (const auto& h : hashes) {
        out << "    {" << (h.style ? "HashKind::Style" : "HashKind::Script") << ", "
            << cpp_string(h.text) << "},\n";
    }
    out << "};\n";
}

int run_store(const fs::path& dir, const fs::path& out_path) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::vector<std::pair<std::string, fs::path>> keyed;
    for (const auto& file : files) {
        keyed.emplace_back("/" + fs::relative(file, dir).generic_string(), file);
    }
    std::sort(keyed.begin(), keyed.end());
    if (keyed.empty() || keyed.size() > 0x7fff) {
        throw std::runtime_error("unexpected number of files in " + dir.string());
    }

    std::vector<Asset> assets;
    // Scripts in the order the page and then its worker load them; any other script follows by
    // name.
    std::vector<std::pair<std::pair<int, std::string>, HashText>> ranked_scripts;
    std::vector<std::pair<std::string, std::vector<HashText>>> page_hashes;
    for (const auto& [key, file] : keyed) {
        const Bytes bytes = read_file(file);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (ascii_ends_with_ci(key, ".js")) {
            const int rank = key == "/app.js" ? 0 : key == "/sw.js" ? 1 : 2;
            ranked_scripts.push_back({{rank, key}, {false, csp_sha256(text)}});
        }
        if (ascii_ends_with_ci(key, ".html") || ascii_ends_with_ci(key, ".htm")) {
            try {
                page_hashes.emplace_back(key, inline_hashes(text));
            } catch (const std::exception& e) {
                throw std::runtime_error(key + ": " + e.what());
            }
        }
        assets.push_back({key, brotli_compress(bytes, mode_for(key))});
    }
    std::sort(ranked_scripts.begin(), ranked_scripts.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HashText> script_hashes;
    for (auto& ranked : ranked_scripts) {
        script_hashes.push_back(std::move(ranked.second));
    }
    const SlotTable table = find_perfect_hash(assets);

    std::ostringstream out;
    out << "// Generated by tools/embed_assets from the staged offline page; do not edit.\n"
           "#include \"config/asset_store.hpp\"\n\n"
           "namespace zelqa::config {\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "// " << assets[i].key << "\n";
        write_bytes(out, "ASSET_" + std::to_string(i), assets[i].compressed);
    }
    out << "\nconst AssetEntry ENTRIES[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "    {" << cpp_string(assets[i].key) << ", ASSET_" << i << ", "
            << assets[i].compressed.size() << "},\n";
    }
    out << "};\n\nconst std::int16_t SLOTS[] = {";
    for (std::size_t i = 0; i < table.slots.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << table.slots[i] << ',';
    }
    out << "\n};\n\n";
    if (!script_hashes.empty()) {
        write_hash_entries(out, "SCRIPT_HASHES", script_hashes);
    }
    for (std::size_t i = 0; i < page_hashes.size(); ++i) {
        if (!page_hashes[i].second.empty()) {
            write_hash_entries(out, "PAGE_HASHES_" + std::to_string(i), page_hashes[i].second);
        }
    }
    if (!page_hashes.empty()) {
        out << "const PageHashes PAGE_HASHES[] = {\n";
        for (std::size_t i = 0; i < page_hashes.size(); ++i) {
            const auto& [page, hashes] = page_hashes[i];
            out << "    {" << cpp_string(page) << ", "
                << (hashes.empty() ? "nullptr" : "PAGE_HASHES_" + std::to_string(i)) << ", "
                << hashes.size() << "},\n";
        }
        out << "};\n";
    }
    out << "\nconst AssetTable TABLE = {\n"
        << "    ENTRIES, " << assets.size() << ",\n"
        << "    SLOTS, " << table.slots.size() << ",\n"
        << "    " << table.seed << "u,\n"
        << "    " << (script_hashes.empty() ? "nullptr" : "SCRIPT_HASHES") << ", "
        << script_hashes.size() << ",\n"
        << "    " << (page_hashes.empty() ? "nullptr" : "PAGE_HASHES") << ", " << page_hashes.size()
        << ",\n"
        << "};\n\n} // namespace\n\n"
        << "AssetStore AssetStore::compiled_in() { return AssetStore(TABLE); }\n\n"
        << "} // namespace zelqa::config\n";
    write_output(out_path, out.str());
    return 0;
}

bool is_identifier(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

int run_blobs(const fs::path& out_path, const std::vector<std::string>& blob_args) {
    std::ostringstream out;
    out << "// Generated by tools/embed_assets; do not edit.\n"
           "#include <cstddef>\n#include <cstdint>\n\nnamespace zelqa::config {\n";
    for (const auto& blob_arg : blob_args) {
        const auto eq = blob_arg.find('=');
        const std::string name = blob_arg.substr(0, eq);
        if (eq == std::string::npos || !is_identifier(name)) {
            throw std::runtime_error("expected NAME=FILE, got " + blob_arg);
        }
        const Bytes bytes = read_file(blob_arg.substr(eq + 1));
        // The extern declarations give the constants external linkage whether or not a header is
        // included.
        out << "\nextern const std::uint8_t " << name << "[];\nextern const std::size_t " << name
            << "_SIZE;\n";
        write_bytes(out, name, bytes);
        out << "const std::size_t " << name << "_SIZE = " << bytes.size() << ";\n";
    }
    out << "\n} // namespace zelqa::config\n";
    write_output(out_path, out.str());
    return 0;
}

int usage() {
    std::cerr << "usage: embed_assets store STAGED_DIR OUT.cpp\n"
                 "       embed_assets blobs OUT.cpp NAME=FILE...\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "store") {
            return run_store(args[1], args[2]);
        }
        if (args.size() >= 3 && args[0] == "blobs") {
            return run_blobs(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
        }
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << '\n';
        return 1;
    }
    return usage();
}
