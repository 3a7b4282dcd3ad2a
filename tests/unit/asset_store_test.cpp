/*
 * Checks the assets embedded in the program, the content security policy built from their hashes,
 * and the helpers that turn a request into a stored key and a content type. One group compares the
 * compiled-in store with the staged directory it was made from, so it needs that directory at run
 * time. The other builds small tables by hand to reach what the real store does not contain:
 * colliding keys, broken streams, empty slots and pages with inline entries. Expected hashes and
 * compressed streams are made here with libsodium and Brotli, so the store is not measured against
 * its own output.
 */
#include "config/asset_store.hpp"
#include "config/app_context.hpp"
#include "config/csp.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zelqa::config;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The directory the build staged and embedded; the store must give back exactly its files.
fs::path staged_dir() {
#ifdef ZELQA_STAGED_OFFLINE_PAGE
    // A path fixed at compile time wins; the environment variable is read only in a build without
    // it. With neither, the path is empty and the fixture stops the test with a hint.
    return ZELQA_STAGED_OFFLINE_PAGE;
#else
    const char* dir = std::getenv("ZELQA_STAGED_OFFLINE_PAGE");
    return dir ? fs::path(dir) : fs::path();
#endif
}

// Reads the staged tree into memory under the keys the store uses: the path relative to the
// directory, with forward slashes and a leading "/". A file fonts/OFL.txt becomes
// "/fonts/OFL.txt". The directory must exist, since the iterator throws otherwise, so SetUp checks
// it first.
std::map<std::string, Bytes> staged_files() {
    std::map<std::string, Bytes> files;
    const fs::path dir = staged_dir();
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files["/" + fs::relative(entry.path(), dir).generic_string()] =
                Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

// SHA-256 source expression computed with libsodium, independently of the build tool's GLib.
std::string sodium_csp_hash(const Bytes& data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, data.data(), data.size());
    // The encoded length includes the closing NUL, which the conversion to std::string below
    // relies on to find the end.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

Bytes brotli(std::string_view text) {
    Bytes out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Goes in as the room available and comes back as the bytes written, so the buffer must be cut
    // to it afterwards. Without that the stream would carry trailing zeros.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Pairs the compiled-in store with the staged files it should equal. A failed ASSERT in SetUp
// keeps the test body from running, so the bodies can use files_ without checking the directory
// again.
class CompiledStore : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init returns 1 when the library is already initialised, which happens from the
        // second test on in one process, so only a negative result is a failure.
        ASSERT_GE(sodium_init(), 0);
        ASSERT_FALSE(staged_dir().empty())
            << "set ZELQA_STAGED_OFFLINE_PAGE to the staged offline page directory";
        ASSERT_TRUE(fs::is_directory(staged_dir())) << staged_dir();
        files_ = staged_files();
    }
    AssetStore store_ = AssetStore::compiled_in();
    std::map<std::string, Bytes> files_;
};

TEST_F(CompiledStore, EveryStagedFileRoundTripsAndNothingElseIsStored) {
    const std::vector<std::string> expected_keys{"/app.js",
                                                 "/fonts/OFL.txt",
                                                 "/fonts/inter-latin.woff2",
                                                 "/fonts/jetbrains-mono-latin.woff2",
                                                 "/icons/icon-180.png",
                                                 "/icons/icon-192.png",
                                                 "/icons/icon-32.png",
                                                 "/icons/icon-512.png",
                                                 "/icons/icon-maskable-512.png",
                                                 "/index.html",
                                                 "/manifest.webmanifest",
                                                 "/styles.css",
                                                 "/sw.js"};
    std::vector<std::string> stored;
    for (const auto path : store_.paths()) {
        stored.emplace_back(path);
    }
    // Sorting makes the order in which paths() lists the keys irrelevant. The expected list must
    // itself stay in byte order, where capitals come first: "/fonts/OFL.txt" stands before
    // "/fonts/inter-latin.woff2".
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected_keys);

    // Equal counts, together with the lookup of each staged key below, show that the staged
    // directory and the expected list hold the same names.
    ASSERT_EQ(files_.size(), expected_keys.size());
    for (const auto& [key, bytes] : files_) {
        SCOPED_TRACE(key);
        const auto got = store_.get(key);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->size(), bytes.size());
        EXPECT_TRUE(*got == bytes);
    }
}

TEST_F(CompiledStore, LicenceTextNamesBothFontsAndCarriesTheLicence) {
    const auto bytes = store_.get("/fonts/OFL.txt");
    ASSERT_TRUE(bytes.has_value());
    const std::string text(bytes->begin(), bytes->end());
    // The space after each package name makes the name match whole, so a longer name that merely
    // starts the same way does not count.
    for (const std::string_view needle :
         {"inter-latin.woff2: Inter, @fontsource-variable/inter ",
          "The Inter Project Authors - https://",
          "jetbrains-mono-latin.woff2: JetBrains Mono, @fontsource-variable/jetbrains-mono ",
          "The JetBrains Mono Project Authors - https://",
          "SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007",
          "THE FONT SOFTWARE IS PROVIDED \"AS IS\""}) {
        EXPECT_NE(text.find(needle), std::string::npos) << needle;
    }
}

TEST_F(CompiledStore, ScriptHashesMatchAnIndependentSha256InLoadOrder) {
    const std::string app = sodium_csp_hash(files_.at("/app.js"));
    const std::string sw = sodium_csp_hash(files_.at("/sw.js"));
    // A page without inline content and a path that is no page both get exactly the two scripts.
    for (const std::string_view page : {"/index.html", "/app.js", "/nope"}) {
        SCOPED_TRACE(page);
        const auto hashes = store_.csp_hashes(page);
        ASSERT_EQ(hashes.size(), 2u);
        EXPECT_EQ(hashes[0].kind, HashKind::Script);
        EXPECT_EQ(hashes[0].text, app);
        EXPECT_EQ(hashes[1].kind, HashKind::Script);
        EXPECT_EQ(hashes[1].text, sw);
        // A SHA-256 digest is 32 bytes, which base64 turns into 44 characters with padding. The 8
        // characters of 'sha256- with its opening quote and the closing quote bring it to 53.
        EXPECT_EQ(hashes[0].text.size(), 53u);
    }
}

TEST_F(CompiledStore, KeysCompareExactly) {
    using namespace std::string_view_literals;
    // get() does no tidying: "/" and "/index.html/" miss here although resolve_request_path maps
    // both to "/index.html". The last key needs the sv suffix, because a plain literal would end
    // at the NUL and become "/app.js", which is stored.
    const std::vector<std::string_view> misses{
        "index.html", "/INDEX.HTML",  "/Index.html", "",        "/",        "/index.html/",
        "/index.htm", "//index.html", "/fonts",      "/fonts/", "/app.js ", "/app.js\0"sv};
    for (const std::string_view miss : misses) {
        SCOPED_TRACE(std::string(miss));
        EXPECT_FALSE(store_.get(miss).has_value());
    }
}

TEST_F(CompiledStore, PagePolicyAddsTheScriptHashesToScriptSrcOnly) {
    const std::string app = sodium_csp_hash(files_.at("/app.js"));
    const std::string sw = sodium_csp_hash(files_.at("/sw.js"));
    // The hashes go after the sources already in script-src, in the order csp_hashes gives them,
    // and the other directives keep their text.
    EXPECT_EQ(content_security_policy_for(CONTENT_SECURITY_POLICY, store_, "/index.html"),
              "default-src 'self'; script-src 'self' " + app + " " + sw +
                  "; style-src 'self'; font-src 'self'; img-src 'self' data:; connect-src 'self'; "
                  "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'");
}

TEST(ContentSecurityPolicy, IsTheConfiguredText) {
    EXPECT_EQ(CONTENT_SECURITY_POLICY,
              "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src "
              "'self' data:; "
              "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
              "form-action 'self'");
}

// A table written by hand: two pages, one with inline script and style entries, and a one-slot
// hash that sends every key to the first entry, so only the exact compare can tell keys apart.
struct HandTable {
    Bytes page = brotli("<p>page</p>");
    Bytes other = brotli("other");
    Bytes corrupt{0xff, 0xff, 0xff, 0xff};
    Bytes truncated;
    HashEntry scripts[1]{{HashKind::Script, "'sha256-script'"}};
    HashEntry inline_entries[2]{{HashKind::Style, "'sha256-style'"},
                                {HashKind::Script, "'sha256-inline'"}};
    PageHashes pages[2]{{"/a.html", inline_entries, 2}, {"/b.html", nullptr, 0}};
    AssetEntry entries[4];
    std::int16_t slots[1]{0};
    AssetTable table{};

    // The slot chooses which entry every key leads to, and -1 stands for an empty slot. The table
    // points into this object's own arrays, so the object must outlive any store reading them, and
    // the table of a copy would still point at the original.
    explicit HandTable(std::int16_t slot) {
        // Two bytes short of a whole stream: it starts out valid and only its end is missing,
        // unlike the corrupt entry, which is bad from its first byte.
        truncated = Bytes(page.begin(), page.end() - 2);
        entries[0] = {"/a.html", page.data(), page.size()};
        entries[1] = {"/b.html", other.data(), other.size()};
        entries[2] = {"/corrupt", corrupt.data(), corrupt.size()};
        entries[3] = {"/truncated", truncated.data(), truncated.size()};
        slots[0] = slot;
        table = {entries, 4, slots, 1, 0, scripts, 1, pages, 2};
    }
};

TEST(HandBuiltStore, LookupNeedsTheExactKeyAndAWellFormedStream) {
    const HandTable hand(0);
    const AssetStore store(hand.table);
    EXPECT_EQ(store.get("/a.html"), bytes_of("<p>page</p>"));
    EXPECT_FALSE(store.get("/b.html").has_value()); // its slot holds /a.html
    EXPECT_FALSE(store.get("/A.html").has_value());

    // The key asked for matches the entry in the slot, so the exact compare succeeds and the empty
    // result can only come from decompression.
    for (const std::int16_t slot :
         {2, 3}) { // broken streams give nothing rather than partial bytes
        const HandTable broken(slot);
        const AssetStore broken_store(broken.table);
        EXPECT_FALSE(broken_store.get(slot == 2 ? "/corrupt" : "/truncated").has_value());
    }
    const HandTable empty_slot(-1);
    EXPECT_FALSE(AssetStore(empty_slot.table).get("/a.html").has_value());
    // With no slots there is nothing to look a key up in, so even a key present in the entries is
    // not found.
    const AssetTable no_slots{hand.entries, 4, nullptr, 0, 0, nullptr, 0, nullptr, 0};
    EXPECT_FALSE(AssetStore(no_slots).get("/a.html").has_value());
}

TEST(HandBuiltStore, InlineEntriesOfAPageGoToTheirDirectives) {
    const HandTable hand(0);
    const AssetStore store(hand.table);
    // The script hashes shared by all pages come first, then the page's own entries in table
    // order. "/b.html" has no entries of its own and gets just the shared one.
    const auto hashes = store.csp_hashes("/a.html");
    ASSERT_EQ(hashes.size(), 3u);
    EXPECT_EQ(hashes[0].text, "'sha256-script'");
    EXPECT_EQ(hashes[1].text, "'sha256-style'");
    EXPECT_EQ(hashes[2].text, "'sha256-inline'");
    EXPECT_EQ(store.csp_hashes("/b.html").size(), 1u);

    EXPECT_EQ(content_security_policy_for(CONTENT_SECURITY_POLICY, store, "/a.html"),
              "default-src 'self'; script-src 'self' 'sha256-script' 'sha256-inline'; "
              "style-src 'self' 'sha256-style'; font-src 'self'; img-src 'self' data:; connect-src "
              "'self'; "
              "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'");
    // No script hashes and no pages: with nothing to add, the policy must come back unchanged.
    const AssetTable bare{hand.entries, 4, hand.slots, 1, 0, nullptr, 0, nullptr, 0};
    EXPECT_EQ(content_security_policy_for(CONTENT_SECURITY_POLICY, AssetStore(bare), "/a.html"),
              CONTENT_SECURITY_POLICY);

    // The policy is the one the configuration holds, whatever it says.
    EXPECT_EQ(content_security_policy_for(
                  "default-src 'none';script-src https://cdn.example; style-src 'self'", store,
                  "/a.html"),
              "default-src 'none';script-src https://cdn.example 'sha256-script' 'sha256-inline'; "
              "style-src 'self' 'sha256-style'");
}

// One trailing "/" is removed first, an empty result becomes "/index.html", and escapes are
// decoded last. The order shows in "/%2f": it has no trailing "/" yet, so it decodes to "//" and
// keeps both. Likewise "//" shrinks to "/" and is not taken for the root a second time.
TEST(ResolveRequestPath, TrailingSlashEscapesAndRoot) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index.html/", "/index.html"},
        {"/fonts/", "/fonts"},
        {"//", "/"}, // only one trailing "/" goes
        {"/a%20b.txt", "/a b.txt"},
        {"/%69ndex%2Ehtml", "/index.html"},
        {"/%2f", "//"},
        {"/%zz%4", "/%zz%4"}, // malformed escapes stay as written
        {"/100%", "/100%"},
        {"/%E2%9C%93", "/\xe2\x9c\x93"},
        {"/icons/icon-32.png", "/icons/icon-32.png"},
    };
    for (const auto& [request, resolved] : cases) {
        EXPECT_EQ(resolve_request_path(request), resolved) << "request " << request;
    }
}

// The type follows the extension regardless of case. A name without a dot has no extension, even
// when it reads like one as "/js" does, and gets the generic binary type.
TEST(ContentType, ByFileName) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"/index.html", "text/html; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/sw.js", "text/javascript; charset=utf-8"},
        {"/styles.css", "text/css; charset=utf-8"},
        {"/manifest.webmanifest", "application/manifest+json"},
        {"/fonts/inter-latin.woff2", "font/woff2"},
        {"/fonts/OFL.txt", "text/plain; charset=utf-8"},
        {"/icons/icon-192.png", "image/png"},
        {"/ICON.PNG", "image/png"},
        {"/noext", "application/octet-stream"},
        {"/js", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(content_type_for(path), type) << path;
    }
}

} // namespace
