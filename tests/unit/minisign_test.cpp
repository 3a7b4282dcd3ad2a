#include "base/updater/minisign.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/minisign_tool.hpp"

namespace zelqa::base {
namespace {

using test::read_file;
using test::SignatureForm;
using test::write_file;

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Key pairs and signatures made by the minisign tool itself, once for the suite.
class Minisign : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        a_ = new test::MinisignKeyPair(dir_->path(), "a");
        b_ = new test::MinisignKeyPair(dir_->path(), "b");
        write_file(*dir_ / "package",
                   "#!/bin/sh\necho 'the new program'\n" + std::string(1000, 'x'));
    }
    static void TearDownTestSuite() {
        delete b_;
        delete a_;
        delete dir_;
    }

    static std::string path(const std::string& name) { return (*dir_ / name).string(); }

    // Signs a file of the test directory with key "a" or "b" and returns the signature file's text.
    static std::string sign(const std::string& key, const std::string& trusted_comment,
                            SignatureForm form = SignatureForm::prehashed,
                            const std::string& file = "package") {
        return (key == "a" ? a_ : b_)->sign(path(file), trusted_comment, form);
    }

    static MinisignPublicKey key(const std::string& name) {
        auto parsed = parse_minisign_public_key((name == "a" ? a_ : b_)->config_text());
        EXPECT_TRUE(parsed.has_value()) << parsed.error();
        return parsed.value_or(MinisignPublicKey{});
    }

    static MinisignSignature signature(const std::string& text) {
        auto parsed = parse_minisign_signature(text);
        EXPECT_TRUE(parsed.has_value()) << parsed.error();
        return parsed.value_or(MinisignSignature{});
    }

    // Verification both in memory and by path must agree; returns the failure text or "" on
    // success.
    static std::string verify(const MinisignPublicKey& k, const MinisignSignature& s,
                              const std::string& file = "package") {
        auto in_memory = minisign_verify(k, s, bytes(read_file(path(file))));
        auto by_path = minisign_verify_file(k, s, path(file));
        EXPECT_EQ(in_memory.has_value(), by_path.has_value());
        if (!in_memory.has_value() && !by_path.has_value()) {
            EXPECT_EQ(in_memory.error(), by_path.error());
        }
        return by_path.has_value() ? "" : by_path.error();
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline test::MinisignKeyPair* a_ = nullptr;
    static inline test::MinisignKeyPair* b_ = nullptr;
};

TEST_F(Minisign, PublicKeyIsReadFromBase64OfTheFileTheFileOrItsKeyLine) {
    auto file = read_file(path("a.pub"));
    auto key_line = file.substr(file.find('\n') + 1);
    auto from_base64 = parse_minisign_public_key(test::base64(file));
    auto from_file = parse_minisign_public_key(file);
    auto from_line = parse_minisign_public_key(key_line);
    ASSERT_TRUE(from_base64 && from_file && from_line);
    EXPECT_EQ(from_base64->key, from_file->key);
    EXPECT_EQ(from_base64->key, from_line->key);
    EXPECT_EQ(from_base64->key_id, from_line->key_id);
    // The comment line names the key id as a hexadecimal number (the tool drops leading zeros).
    auto named = file.substr(file.rfind(' ', file.find('\n')) + 1);
    EXPECT_EQ(std::stoull(named, nullptr, 16),
              std::stoull(minisign_key_id_text(from_base64->key_id), nullptr, 16))
        << file;
    // The shipped key's configuration text has the documented size.
    EXPECT_EQ(test::base64(file).size(), 152u);
}

TEST_F(Minisign, ValidSignaturesOfBothFormsHold) {
    const auto a = key("a");
    for (auto form : {SignatureForm::prehashed, SignatureForm::legacy}) {
        const bool legacy = form == SignatureForm::legacy;
        auto text = sign("a", "timestamp:1 version:1.0.3 file:package", form);
        auto sig = signature(text);
        EXPECT_EQ(sig.algorithm, legacy ? MinisignAlgorithm::legacy : MinisignAlgorithm::prehashed);
        EXPECT_EQ(sig.trusted_comment, "timestamp:1 version:1.0.3 file:package");
        EXPECT_EQ(verify(a, sig), "") << (legacy ? "legacy" : "prehashed");
        EXPECT_TRUE(check_signed_version(sig.trusted_comment, "1.0.3").has_value());
        // The same file carried as Base64, as a manifest may carry it.
        auto from_base64 = parse_minisign_signature(test::base64(text));
        ASSERT_TRUE(from_base64.has_value()) << from_base64.error();
        EXPECT_EQ(from_base64->signature, sig.signature);
    }
}

TEST_F(Minisign, EachRefusalHasItsOwnText) {
    const auto a = key("a");
    const auto b = key("b");
    std::set<std::string> texts;
    auto refused = [&](const std::string& text, const std::string& expected_part) {
        EXPECT_NE(text, "");
        EXPECT_NE(text.find(expected_part), std::string::npos) << text;
        texts.insert(text);
    };

    for (auto form : {SignatureForm::prehashed, SignatureForm::legacy}) {
        const bool legacy = form == SignatureForm::legacy;
        auto text = sign("a", "version:1.0.3", form);
        const auto sig = signature(text);
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");

        // Wrong key: the key ids differ.
        refused(verify(b, sig), "not with the update key " + minisign_key_id_text(b.key_id));

        // A key that claims the signer's id but is another key.
        auto impostor = b;
        impostor.key_id = a.key_id;
        EXPECT_NE(verify(impostor, sig), "");

        // Altered file.
        auto original = read_file(path("package"));
        write_file(*dir_ / "altered", original.substr(0, 100) + "Y" + original.substr(101));
        refused(verify(a, sig, "altered"), "does not match the downloaded file");

        // Altered trusted comment: the global signature no longer holds.
        auto tampered = text;
        tampered.replace(tampered.find("version:1.0.3"), 13, "version:1.0.9");
        refused(verify(a, signature(tampered)), "trusted comment is not authentic");

        // Data signature swapped in from another file keeps the comment valid but not the data.
        write_file(*dir_ / "other", "another file");
        auto other = signature(sign("a", "version:1.0.3", form, "other"));
        EXPECT_EQ(verify(a, other, "other"), "");
        refused(verify(a, other), "does not match the downloaded file");
    }

    // Missing and other version (the signatures themselves hold).
    auto no_version = signature(sign("a", "timestamp:1700000000\tfile:package\thashed"));
    EXPECT_EQ(verify(a, no_version), "");
    refused(check_signed_version(no_version.trusted_comment, "1.0.3").error(),
            "does not name the version");
    auto other_version = signature(sign("a", "version:1.0.4"));
    EXPECT_EQ(verify(a, other_version), "");
    refused(check_signed_version(other_version.trusted_comment, "1.0.3").error(),
            "for version 1.0.4, not 1.0.3");

    refused(minisign_verify_file(a, no_version, path("absent")).error(),
            "No such file or directory (os error 2)");
    EXPECT_EQ(texts.size(), 6u);
}

TEST(MinisignVersionRule, NeedsAVersionTokenNamingExactlyTheAnnouncedVersion) {
    struct Case {
        const char* comment;
        bool accepted;
    };
    const Case cases[] = {
        {"version:1.0.3", true},
        {"timestamp:1\tversion:1.0.3\tfile:zelqa-ai.AppImage", true},
        {"  version:1.0.3  ", true},
        {"version:1.0.3 version:1.0.3", true},
        {"version:1.0.3 version:1.0.4", false},
        {"version:1.0.30", false},
        {"version:v1.0.3", false},
        {"version: 1.0.3", false},
        {"Version:1.0.3", false},
        {"myversion:1.0.3", false},
        {"release 1.0.3", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_signed_version(c.comment, "1.0.3").has_value(), c.accepted) << c.comment;
    EXPECT_FALSE(check_signed_version("version:", "").has_value());
}

TEST(MinisignParse, RefusesMalformedSignatureFiles) {
    const std::string sig_line =
        "RUTVW1oJDOUU+t9+858y/goTSi8w6++rtNs7rVsVVLmGK+AlNHBBM4r7oCR2jaNK4/wajUi3J4up430idAc/"
        "euUm2L8HZihtgww=";
    const std::string global =
        "i96LT9+O6+eqPmAu9j51BwUhpAtZ7MES6VPwJ9ZGyzqJ4b4aX4/lFz2xm/HbntmCKac2PiiYL9Yzt+1+WngZDw==";
    const std::string good =
        "untrusted comment: x\n" + sig_line + "\ntrusted comment: version:1.0.3\n" + global + "\n";
    ASSERT_TRUE(parse_minisign_signature(good).has_value());
    ASSERT_TRUE(
        parse_minisign_signature(good.substr(0, good.size() - 1)).has_value()); // no final newline
    std::string crlf;
    for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_TRUE(parse_minisign_signature(crlf).has_value());

    auto with_sig_line = [&](const std::string& line) {
        return "untrusted comment: x\n" + line + "\ntrusted comment: c\n" + global + "\n";
    };
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"", "does not start with an untrusted comment"},
        {"comment: x\n" + sig_line + "\ntrusted comment: c\n" + global,
         "does not start with an untrusted comment"},
        {"untrusted comment: x\n", "signature line is missing"},
        {with_sig_line(sig_line.substr(0, 40)), "signature line is not valid"},
        {with_sig_line(sig_line + "AAAA"), "signature line is not valid"},
        {with_sig_line(sig_line.substr(0, sig_line.size() - 1)), "signature line is not valid"},
        {with_sig_line("RX" + sig_line.substr(2)), "unsupported signature algorithm"},
        {"untrusted comment: x\n" + sig_line + "\n", "trusted comment is missing"},
        {"untrusted comment: x\n" + sig_line + "\ncomment: c\n" + global,
         "trusted comment is missing"},
        {"untrusted comment: x\n" + sig_line + "\ntrusted comment: c\n",
         "global signature is missing"},
        {"untrusted comment: x\n" + sig_line + "\ntrusted comment: c\n" + global.substr(4),
         "global signature"},
        {good + "extra\n", "unexpected text after the global signature"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_minisign_signature(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_NE(parsed.error().find(c.why), std::string::npos) << parsed.error() << " for:\n"
                                                                 << c.text;
    }
}

TEST(MinisignParse, RefusesMalformedPublicKeys) {
    const std::string line = "RWTVW1oJDOUU+hlP6OZvI7ygHCECbrvhOSCuvCWC4PK4fjjZbEYACYCx";
    const std::string file =
        "untrusted comment: minisign public key FA14E50C095A5BD5\n" + line + "\n";
    ASSERT_TRUE(parse_minisign_public_key(file).has_value());
    ASSERT_TRUE(parse_minisign_public_key(test::base64(file)).has_value());
    for (const std::string& text : {
             std::string(""),
             std::string("not a key"),
             line.substr(0, 50),
             "RX" + line.substr(2), // not an Ed25519 key
             test::base64("untrusted comment: k\n"),
             test::base64("comment: k\n" + line + "\n"),
             test::base64(file + "more\n"),
             test::base64(file).substr(0, 148),
             "untrusted comment: k\n" + line.substr(0, 55) + "\n",
         }) {
        EXPECT_FALSE(parse_minisign_public_key(text).has_value()) << text;
    }
}

} // namespace
} // namespace zelqa::base
