// The build tool that generates the compiled-in tables, run on small fixture directories.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// ZELQA_BUILD_DIR is a macro that has to be defined when this test is compiled, and the tool must
// be built before the test runs; SetUp fails when it is not there.
const fs::path TOOL = fs::path(ZELQA_BUILD_DIR) / "embed_assets";

// Computes the expected Content-Security-Policy source apart from the tool: SHA-256 over the exact
// bytes, in padded base64, inside single quotes. One more or missing newline in the text gives
// another hash, so callers pass the fixture text unchanged.
std::string csp_hash(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The length macro counts the terminating NUL: 32 digest bytes make 44 characters, so the
    // buffer has 45, and the std::string built from it below ends at the right place.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// Gives each test a fresh temporary directory. A test fills it with write, starts the real tool
// with run, and inspects the generated source with read.
class EmbedAssets : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init returns 1 when the library is already initialised, which happens from the
        // second test on, so just a negative result is a failure.
        ASSERT_GE(sodium_init(), 0);
        ASSERT_TRUE(fs::exists(TOOL)) << TOOL;
        std::string tmpl = (fs::temp_directory_path() / "embed-assets-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and dir_ may
        // be set from it only afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const fs::path& rel, std::string_view text) {
        fs::create_directories((dir_ / rel).parent_path());
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before the tool is started.
        std::ofstream(dir_ / rel, std::ios::binary) << text;
    }
    // The command goes through the shell, which splits args at spaces. Error output lands in
    // dir_/stderr for failure messages, and -1 stands for a shell that did not exit normally.
    int run(const std::string& args) {
        const std::string command = TOOL.string() + " " + args + " 2>" + (dir_ / "stderr").string();
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A file that cannot be opened reads as an empty string.
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
};

TEST_F(EmbedAssets, StoreHashesScriptsInLoadOrderAndInlineElementsPerPage) {
    const fs::path site = dir_ / "site";
    write("site/sw.js", "self.x = 1;\n");
    write("site/app.js", "window.y = 2;\n");
    write("site/lib/extra.js", "z();\n");
    // Suffixes compare without regard to case.
    write("site/lib/Loud.JS", "loud();\n");
    write("site/Shout.HTM", "<STYLE>p{}</STYLE>");
    // Cases for the scanner: a script inside an HTML comment, one with src and no text of its own,
    // a tag in capitals, and a '>' within script text that must not cut the hashed content short.
    write("site/page.html",
          "<!doctype html><style>body{color:red}</style><!-- <script>commented()</script> -->"
          "<script src=\"app.js\" defer></script><SCRIPT type=\"module\">alert('>')</SCRIPT>");
    write("site/plain.html", "<p>no inline content</p>");
    ASSERT_EQ(run("store " + site.string() + " " + (dir_ / "out.cpp").string()), 0)
        << read(dir_ / "stderr");
    const std::string out = read(dir_ / "out.cpp");

    // Files at the top come before those in lib/, and "Loud.JS" comes before "extra.js" because
    // 'L' (76) is less than 'e' (101). The closing "};" is part of the text, so an extra entry at
    // the end fails too.
    const std::string scripts =
        "const HashEntry SCRIPT_HASHES[] = {\n"
        "    {HashKind::Script, \"" +
        csp_hash("window.y = 2;\n") +
        "\"},\n"
        "    {HashKind::Script, \"" +
        csp_hash("self.x = 1;\n") +
        "\"},\n"
        "    {HashKind::Script, \"" +
        csp_hash("loud();\n") +
        "\"},\n"
        "    {HashKind::Script, \"" +
        csp_hash("z();\n") + "\"},\n};";
    EXPECT_NE(out.find(scripts), std::string::npos) << out.substr(out.find("SCRIPT_HASHES"));
    const std::string inline_entries = "{HashKind::Style, \"" + csp_hash("body{color:red}") +
                                       "\"},\n"
                                       "    {HashKind::Script, \"" +
                                       csp_hash("alert('>')") + "\"},\n};";
    EXPECT_NE(out.find(inline_entries), std::string::npos);
    EXPECT_EQ(out.find(csp_hash("commented()")), std::string::npos);
    EXPECT_NE(out.find("{\"/page.html\", PAGE_HASHES_"), std::string::npos);
    // A page without inline content is still listed, with a null table and a count of 0.
    EXPECT_NE(out.find("{\"/plain.html\", nullptr, 0}"), std::string::npos);
    EXPECT_NE(out.find("    {HashKind::Style, \"" + csp_hash("p{}") + "\"},\n};"),
              std::string::npos);
    EXPECT_NE(out.find("{\"/Shout.HTM\", PAGE_HASHES_"), std::string::npos);
    for (const auto* key :
         {"\"/app.js\"", "\"/sw.js\"", "\"/lib/extra.js\"", "\"/page.html\"", "\"/plain.html\""}) {
        EXPECT_NE(out.find(key), std::string::npos) << key;
    }
    EXPECT_NE(out.find("AssetStore AssetStore::compiled_in()"), std::string::npos);
}

TEST_F(EmbedAssets, BlobsDefineArraysWithTheirSizes) {
    write("a.bin", std::string("\x01\x02\xff", 3));
    write("empty.bin", "");
    ASSERT_EQ(run("blobs " + (dir_ / "out.cpp").string() + " FIRST=" + (dir_ / "a.bin").string() +
                  " EMPTY_ONE=" + (dir_ / "empty.bin").string()),
              0)
        << read(dir_ / "stderr");
    const std::string out = read(dir_ / "out.cpp");
    // The byte 0xff has to come out as 255, not as a negative number.
    EXPECT_NE(out.find("const std::uint8_t FIRST[] = {\n    1,2,255,\n};"), std::string::npos)
        << out;
    EXPECT_NE(out.find("const std::size_t FIRST_SIZE = 3;"), std::string::npos);
    EXPECT_NE(out.find("const std::size_t EMPTY_ONE_SIZE = 0;"), std::string::npos);
}

TEST_F(EmbedAssets, RefusesBadInputWithoutLeavingOutput) {
    write("site/page.html", "<style>never closed");
    // Status 1 is for input that cannot be used: an unclosed style, a missing directory or file, a
    // name starting with a digit. Status 2 is for a wrong command line: no blobs given, or an
    // unknown command.
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"store " + (dir_ / "site").string() + " " + (dir_ / "out.cpp").string(), 1},
        {"store " + (dir_ / "missing").string() + " " + (dir_ / "out.cpp").string(), 1},
        {"blobs " + (dir_ / "out.cpp").string() + " 9BAD=" + (dir_ / "site/page.html").string(), 1},
        {"blobs " + (dir_ / "out.cpp").string() + " GOOD=" + (dir_ / "nope.bin").string(), 1},
        {"blobs " + (dir_ / "out.cpp").string(), 2},
        {"unknown", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), c.status) << c.args;
        // The cases share one directory, so this is checked after each run, before the next one
        // could hide or inherit a leftover file.
        EXPECT_FALSE(fs::exists(dir_ / "out.cpp")) << c.args;
    }
}

} // namespace
